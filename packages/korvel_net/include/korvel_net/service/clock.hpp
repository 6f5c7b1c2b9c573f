#pragma once

// The service's time: the waits of retries and back-off, and the wall clock
// that the back-off jitter comes from. Tests hand in their own, so that no
// test sleeps through a real back-off.

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <memory>

namespace korvel_net::service {

class NetClock {
public:
    virtual ~NetClock() = default;
    virtual korvel_common::Task<void> sleep(std::chrono::milliseconds duration) = 0;
    virtual std::chrono::system_clock::time_point wall_now() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

// Real waits on the caller's executor, the system's clocks.
std::shared_ptr<NetClock> real_clock();

} // namespace korvel_net::service
