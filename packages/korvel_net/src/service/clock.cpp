#include "korvel_net/service/clock.hpp"

namespace korvel_net::service {

namespace {

class RealClock final : public NetClock {
public:
    korvel_common::Task<void> sleep(std::chrono::milliseconds duration) override
    {
        co_await korvel_common::sleep_for(duration);
    }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

} // namespace

std::shared_ptr<NetClock> real_clock()
{
    static auto const clock = std::make_shared<RealClock>();
    return clock;
}

} // namespace korvel_net::service
