#pragma once

// An HTTP service for talking to the fakes: retries and back-off pass without
// sleeping, and its outcomes feed no connectivity state. Header-only: the
// tests that use it link korvel_net themselves.

#include <korvel_net/service/clock.hpp>
#include <korvel_net/service/http_service.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace korvel_fake_world {

class InstantClock final : public korvel_net::service::NetClock {
public:
    korvel_common::Task<void> sleep(std::chrono::milliseconds) override { co_return; }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

inline korvel_net::service::HttpService instant_http_service()
{
    korvel_net::service::ServiceOptions options;
    options.clock = std::make_shared<InstantClock>();
    options.outcome_hook = [](bool) {};
    auto service = korvel_net::service::HttpService::create(korvel_net::service::NetConfig::built_in(), options);
    EXPECT_TRUE(service.has_value());
    return std::move(*service);
}

} // namespace korvel_fake_world
