#pragma once

// Shared pieces of the sign-in tests: clocks that do not sleep for real, a
// sign-in context wired to the fake identity services, and the leak check
// that every fixture runs at its end.

#include "korvel_auth/error.hpp"
#include "korvel_auth/msa/context.hpp"

#include <korvel_fake_world/identity_services.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace korvel_auth::testing {

using namespace std::chrono_literals;
using korvel_fake_world::IdentityServices;

// The wall clock of every test: 2024-05-01T12:00:00Z.
inline constexpr std::chrono::sys_seconds TEST_NOW{std::chrono::seconds(1'714'564'800)};

// Waits are recorded and return at once; both clocks advance by every wait.
class InstantClock final : public korvel_net::service::NetClock {
public:
    korvel_common::Task<void> sleep(std::chrono::milliseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(duration);
        m_elapsed += duration;
        co_return;
    }
    std::chrono::system_clock::time_point wall_now() override
    {
        std::lock_guard lock(m_mutex);
        return TEST_NOW + m_elapsed;
    }
    std::chrono::steady_clock::time_point now() override
    {
        std::lock_guard lock(m_mutex);
        return std::chrono::steady_clock::time_point(m_elapsed);
    }
    std::vector<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::chrono::milliseconds m_elapsed{0};
};

// Time runs 1,000 times faster than real time: a 5-second poll interval is a
// real wait of 5 ms, so races between real sockets and timed waits stay real.
class FastClock final : public korvel_net::service::NetClock {
public:
    static constexpr int SPEED = 1000;

    korvel_common::Task<void> sleep(std::chrono::milliseconds duration) override
    {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        timer.expires_after(std::chrono::duration_cast<std::chrono::microseconds>(duration) / SPEED);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    std::chrono::system_clock::time_point wall_now() override
    {
        return TEST_NOW + std::chrono::duration_cast<std::chrono::seconds>(elapsed());
    }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed()); }

private:
    std::chrono::steady_clock::duration elapsed() const { return (std::chrono::steady_clock::now() - m_start) * SPEED; }
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

inline msa::MsaEndpoints fake_endpoints()
{
    msa::MsaEndpoints endpoints;
    endpoints.client_id = "7d3f2a51-0c4b-4e8e-9a6f-1b2c3d4e5f60";
    endpoints.identity_host = std::string(IdentityServices::IDENTITY_HOST);
    endpoints.xbox_user_host = std::string(IdentityServices::XBOX_USER_HOST);
    endpoints.xsts_host = std::string(IdentityServices::XSTS_HOST);
    endpoints.game_services_host = std::string(IdentityServices::GAME_SERVICES_HOST);
    return endpoints;
}

inline msa::MsaContext make_context(std::vector<std::string> connect_to,
                                    std::shared_ptr<korvel_net::service::NetClock> clock)
{
    auto engine = korvel_net::http::create_engine();
    EXPECT_TRUE(engine.has_value());
    korvel_net::http::ClientSettings settings;
    settings.connect_to = std::move(connect_to);
    settings.trusted_ca_pem = IdentityServices::ca_pem();
    settings.connect_timeout = 5s;
    settings.read_timeout = 10s;
    auto client = korvel_net::http::HttpClient::create(std::move(*engine), std::move(settings));
    EXPECT_TRUE(client.has_value());
    return msa::MsaContext{std::move(*client), fake_endpoints(), std::move(clock)};
}

// True when a text carries a credential issued by the fake services.
inline bool holds_credential(std::string_view text)
{
    return text.find(IdentityServices::CREDENTIAL_MARK) != std::string_view::npos;
}

inline void expect_no_credentials(korvel_common::Error const& error)
{
    EXPECT_FALSE(holds_credential(error.display())) << error.display();
    EXPECT_FALSE(holds_credential(error.debug())) << error.debug();
    for (auto const& text : korvel_common::cause_chain(error))
        EXPECT_FALSE(holds_credential(text)) << text;
}

// A runtime, the fake services, a context on them, and a capture of every
// log line, which must hold no credential when the test ends.
class IdentityTest : public korvel_testing::RuntimeTest {
protected:
    IdentityTest() : context(make_context(services.connect_to(), clock)) {}

    void TearDown() override
    {
        for (auto const& line : logs.lines())
            EXPECT_FALSE(holds_credential(line)) << "a credential reached the log: " << line;
    }

    korvel_testing::LogCapture logs{"trace"};
    IdentityServices services;
    std::shared_ptr<InstantClock> clock = std::make_shared<InstantClock>();
    msa::MsaContext context;
};

} // namespace korvel_auth::testing
