#include "korvel_auth/service.hpp"

#include "korvel_auth/msa/device.hpp"
#include "korvel_auth/msa/progress.hpp"
#include "korvel_auth/store.hpp"
#include "support.hpp"

#include <korvel_testing/temp_dir.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

namespace korvel_auth::testing {
namespace {

using korvel_fake_world::BrowserVisit;
using korvel_fake_world::loopback_get;
using korvel_fake_world::visit_authorize_url;
using msa::MsaError;

class SignIn : public IdentityTest {
protected:
    SignIn()
    {
        context = make_context(services.connect_to(), std::make_shared<FastClock>());
        service::AuthConfig config;
        config.auth_file = home / "auth.json";
        config.endpoints = fake_endpoints();
        auto [sender, events] = korvel_events::bus::channel();
        receiver = std::make_unique<korvel_events::EventReceiver>(std::move(events));
        TokenSealer::Key key{};
        key.fill(2);
        auth = service::AuthService::create(CredentialsStore{}, TokenSealer(key, KeyHome::KeyFile), std::move(config),
                                            context, sender);
        // Time spent on requests counts too on the fast clock: a day of it
        // is over a minute of real time, so no race here ends by the deadline.
        services.set_device_code_timing(86400, 5);
    }

    service::PendingMicrosoftLogin begin()
    {
        auto record = run(auth->begin_microsoft_login());
        EXPECT_TRUE(record.has_value()) << record.error().display();
        return *record;
    }

    static std::uint16_t loopback_port(service::PendingMicrosoftLogin const& record)
    {
        std::string const marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
        auto at = record.browser_url.find(marker);
        EXPECT_NE(at, std::string::npos);
        return static_cast<std::uint16_t>(std::stoi(record.browser_url.substr(at + marker.size())));
    }

    // The progress steps and notices sent so far, in order.
    std::vector<std::string> events()
    {
        std::vector<std::string> seen;
        while (auto event = receiver->try_recv()) {
            if (auto const* progress = std::get_if<korvel_events::Progress>(&*event)) {
                auto const& simple = std::get<korvel_events::SimpleProgress>(progress->form);
                EXPECT_EQ(simple.name, msa::sign_in_task_id());
                seen.push_back(fmt::format("{}/{} {}", simple.done, simple.total, simple.message));
            } else if (auto const* request = std::get_if<korvel_events::Request>(&*event)) {
                auto const& notice = std::get<korvel_events::Notice>(request->form);
                seen.push_back(notice.title + ": " + notice.message);
            }
        }
        return seen;
    }

    korvel_testing::TempDir home;
    std::unique_ptr<korvel_events::EventReceiver> receiver;
    std::shared_ptr<service::AuthService> auth;
};

TEST_F(SignIn, BrowserSignInFollowsTheRedirectAndStoresTheDefaultAccount)
{
    services.set_profile("069a79f444e94726a5befca90e38aaf5", "Notch");
    auto record = begin();
    EXPECT_EQ(record.user_code, "BRND-7Q2X");
    EXPECT_NE(record.browser_url.find("code_challenge_method=S256"), std::string::npos);
    BrowserVisit visit;
    std::thread browser([&] { visit = visit_authorize_url(services, record.browser_url); });
    auto account = run(auth->finish_microsoft_login(record));
    browser.join();
    ASSERT_TRUE(account.has_value()) << account.error().display();
    EXPECT_EQ(visit.authorize_status, 302);
    EXPECT_EQ(visit.loopback_status, 200);
    EXPECT_EQ(account->username, "Notch");
    EXPECT_EQ(uuid_text(account->id), "069a79f4-44e9-4726-a5be-fca90e38aaf5");
    EXPECT_EQ(services.grants("authorization_code"), 1u);

    auto stored = run(store::load(home / "auth.json", auth->shared_store().sealer()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->default_user, account->id);
    EXPECT_EQ(stored->users.at(account->id), *account);

    std::vector<std::string> const expected{"0/5 Waiting for sign-in",
                                            "1/5 Authenticating with Xbox Live",
                                            "2/5 Authorizing access (XSTS)",
                                            "3/5 Requesting Minecraft token",
                                            "4/5 Verifying game ownership",
                                            "5/5 Loading profile",
                                            "1/1 Signed in",
                                            "Account added: Signed in as Notch"};
    EXPECT_EQ(events(), expected);

    // The listener is gone, and the sign-in cannot be finished again.
    EXPECT_EQ(loopback_get(loopback_port(record), "/signin").first, 0);
    auto again = run(auth->finish_microsoft_login(record));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().display(), "this browser sign-in is no longer active");
}

TEST_F(SignIn, StrayRequestsAndForeignStatesAreAnsweredAndIgnored)
{
    auto record = begin();
    auto port = loopback_port(record);
    std::vector<int> stray;
    BrowserVisit visit;
    std::thread browser([&] {
        stray.push_back(loopback_get(port, "/favicon.ico").first);
        stray.push_back(loopback_get(port, "/signin?code=stolen&state=not-the-state").first);
        stray.push_back(loopback_get(port, "/signin?error=access_denied").first);
        visit = visit_authorize_url(services, record.browser_url);
    });
    auto account = run(auth->finish_microsoft_login(record));
    browser.join();
    ASSERT_TRUE(account.has_value()) << account.error().display();
    EXPECT_EQ(stray, (std::vector<int>{404, 400, 400}));
    EXPECT_EQ(visit.loopback_status, 200);
    EXPECT_EQ(services.grants("authorization_code"), 1u);
}

TEST_F(SignIn, DeviceCodeWinsWhileTheBrowserWaits)
{
    services.set_device_script({"authorization_pending", "authorization_pending", "ok"});
    auto record = begin();
    auto account = run(auth->finish_microsoft_login(record));
    ASSERT_TRUE(account.has_value()) << account.error().display();
    EXPECT_EQ(services.device_polls(), 3u);
    EXPECT_EQ(services.grants("authorization_code"), 0u);
    EXPECT_EQ(loopback_get(loopback_port(record), "/signin").first, 0);
}

TEST_F(SignIn, BrowserCompletesAfterTheDeviceWayFailed)
{
    services.set_device_script({"authorization_declined"});
    auto record = begin();
    BrowserVisit visit;
    std::thread browser([&] {
        while (services.device_polls() == 0)
            std::this_thread::sleep_for(1ms);
        visit = visit_authorize_url(services, record.browser_url);
    });
    auto account = run(auth->finish_microsoft_login(record));
    browser.join();
    ASSERT_TRUE(account.has_value()) << account.error().display();
    EXPECT_EQ(visit.loopback_status, 200);
}

TEST_F(SignIn, BothWaysFailingGiveTheLaterError)
{
    services.set_browser_denies(true);
    auto record = begin();
    // The device way fails only once the browser way has failed.
    std::thread browser([&] {
        auto visit = visit_authorize_url(services, record.browser_url);
        EXPECT_EQ(visit.loopback_status, 200);
        services.set_device_script({"authorization_declined"});
    });
    auto account = run(auth->finish_microsoft_login(record));
    browser.join();
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().display(), "device authorization failed: authorization_declined");
    EXPECT_TRUE(logs.contains("Microsoft login failed: device authorization failed: authorization_declined"));
}

TEST_F(SignIn, ADeviceCodeWithoutTimeExpiresAndSendsOnlyTheFirstStep)
{
    services.set_device_code_timing(0, 5);
    auto record = begin();
    auto account = run(auth->finish_microsoft_login(record));
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().display(), "device authorization expired before the user signed in");
    EXPECT_EQ(events(), (std::vector<std::string>{"0/5 Waiting for sign-in", "1/1 Signed in"}));
    EXPECT_EQ(loopback_get(loopback_port(record), "/signin").first, 0);
}

TEST_F(SignIn, CancelStopsTheWaitAndClosesTheListener)
{
    auto record = begin();
    auto finish = boost::asio::co_spawn(runtime.context(), auth->finish_microsoft_login(record),
                                        boost::asio::use_future);
    while (services.device_polls() == 0)
        std::this_thread::sleep_for(1ms);
    auth->cancel_microsoft_login(record.login_id);
    auto result = finish.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "sign-in was cancelled");
    EXPECT_TRUE(logs.contains("Microsoft login cancelled by the user"));
    EXPECT_EQ(loopback_get(loopback_port(record), "/signin").first, 0);

    // Cancelled before any finish: the listener closes at once, and a finish is refused.
    auto unstarted = begin();
    auth->cancel_microsoft_login(unstarted.login_id);
    EXPECT_EQ(loopback_get(loopback_port(unstarted), "/signin").first, 0);
    auto refused = run(auth->finish_microsoft_login(unstarted));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "sign-in was cancelled");
}

TEST_F(SignIn, AnUnknownLoginIdIsNoLongerActive)
{
    service::PendingMicrosoftLogin record;
    record.login_id = "never-begun";
    auto result = run(auth->finish_microsoft_login(record));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "this browser sign-in is no longer active");
}

class DevicePolling : public IdentityTest {};

TEST_F(DevicePolling, WaitsTheIntervalAndSlowsDownWhenAsked)
{
    struct Case {
        char const* name;
        std::vector<std::string> script;
        std::uint64_t expires_in;
        std::uint64_t interval;
        std::vector<std::chrono::milliseconds> sleeps;
        std::string error;
    };
    Case const cases[] = {
        {"pending, then slow_down, then success; the interval is at least 5 s",
         {"authorization_pending", "slow_down", "authorization_pending", "ok"}, 900, 1,
         {5s, 5s, 10s, 10s}, ""},
        {"a longer interval of the reply is kept", {"ok"}, 900, 7, {7s}, ""},
        {"the platform says the code expired", {"authorization_pending", "expired_token"}, 900, 5, {5s, 5s},
         "device authorization expired before the user signed in"},
        {"another OAuth error", {"access_denied"}, 900, 5, {5s}, "device authorization failed: access_denied"},
        {"the code's own deadline passes", {"authorization_pending"}, 12, 5, {5s, 5s, 2s},
         "device authorization expired before the user signed in"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto local_clock = std::make_shared<InstantClock>();
        context.clock = local_clock;
        services.set_device_script(c.script);
        services.set_device_code_timing(c.expires_in, c.interval);
        auto login = run(msa::request_device_code(context));
        ASSERT_TRUE(login.has_value()) << login.error().display();
        auto tokens = run(msa::poll_device_token(context, *login));
        EXPECT_EQ(local_clock->sleeps(), c.sleeps);
        if (c.error.empty()) {
            EXPECT_TRUE(tokens.has_value());
        } else {
            ASSERT_FALSE(tokens.has_value());
            EXPECT_EQ(tokens.error().display(), c.error);
        }
    }
}

} // namespace
} // namespace korvel_auth::testing
