#pragma once

// Shared pieces of the HTTP tests: a clock that records waits instead of
// sleeping, a recorder for the connectivity hook, and a service wired to the
// fakes (host names mapped to them, the test CA trusted).

#include "korvel_net/service/http_service.hpp"

#include <korvel_common/result.hpp>
#include <korvel_fake_world/fake_server.hpp>
#include <korvel_testing/runtime.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace korvel_net::testing {

using namespace std::chrono_literals;

// Waits are recorded and return at once; the wall clock reads a fixed instant
// whose millisecond part is `wall_millis`, and the steady clock advances by
// every recorded wait.
class FakeClock final : public service::NetClock {
public:
    explicit FakeClock(int wall_millis = 0) : m_wall_millis(wall_millis) {}

    korvel_common::Task<void> sleep(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
        m_now += duration;
        co_return;
    }
    std::chrono::system_clock::time_point wall_now() override
    {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) +
                                                     std::chrono::milliseconds(m_wall_millis));
    }
    std::chrono::steady_clock::time_point now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    std::vector<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    int m_wall_millis;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::chrono::steady_clock::time_point m_now{};
};

class OutcomeRecorder {
public:
    std::function<void(bool)> hook()
    {
        return [this](bool succeeded) {
            std::lock_guard lock(m_mutex);
            m_outcomes.push_back(succeeded);
        };
    }
    std::vector<bool> outcomes() const
    {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<bool> m_outcomes;
};

struct ServiceSetup {
    explicit ServiceSetup(int wall_millis = 0) : clock(std::make_shared<FakeClock>(wall_millis)) {}
    std::shared_ptr<FakeClock> clock;
    OutcomeRecorder outcomes;
    http::ClientSettings client;
};

inline service::HttpService make_service(ServiceSetup& setup, service::NetConfig config = service::NetConfig::built_in())
{
    service::ServiceOptions options;
    options.client = setup.client;
    options.client.trusted_ca_pem = korvel_fake_world::FakeServer::ca_pem();
    options.clock = setup.clock;
    options.outcome_hook = setup.outcomes.hook();
    auto service = service::HttpService::create(std::move(config), std::move(options));
    EXPECT_TRUE(service.has_value());
    return std::move(*service);
}

inline service::SendOptions without_retries()
{
    service::SendOptions options;
    options.retries = 0;
    return options;
}

// The status of an answer whose body was read to the end.
inline korvel_common::Task<NetResult<std::uint16_t>> status_of(service::HttpService svc, http::Request request,
                                                              service::SendOptions options = {})
{
    CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), std::move(request), options));
    CO_TRY_ASSIGN(body, co_await response.bytes());
    co_return response.status();
}

inline std::string text_of(http::Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace korvel_net::testing
