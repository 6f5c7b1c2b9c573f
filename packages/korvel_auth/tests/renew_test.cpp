#include "korvel_auth/service.hpp"

#include "korvel_auth/offline.hpp"
#include "korvel_auth/store.hpp"
#include "support.hpp"

#include <korvel_fake_world/fake_server.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace korvel_auth::testing {
namespace {

using korvel_fake_world::respond;

constexpr char const* ALEX_ID = "3f1e9d2c-8b7a-4c6d-9e5f-0a1b2c3d4e5f";

class Renewal : public IdentityTest {
protected:
    void start(CredentialsStore contents)
    {
        service::AuthConfig config;
        config.auth_file = home / "auth.json";
        config.endpoints = fake_endpoints();
        auto [sender, events] = korvel_events::bus::channel();
        receiver = std::make_unique<korvel_events::EventReceiver>(std::move(events));
        auth = service::AuthService::create(std::move(contents), sealer(), std::move(config), context, sender);
    }
    static TokenSealer sealer()
    {
        TokenSealer::Key key{};
        key.fill(4);
        return TokenSealer(key, KeyHome::KeyFile);
    }
    MinecraftAccount alex(std::chrono::seconds expires_from_now)
    {
        MinecraftAccount account;
        account.id = *parse_uuid(ALEX_ID);
        account.username = "Alex";
        account.access_token = "old-game-token";
        account.refresh_token = services.issue_refresh_token();
        account.expires = TEST_NOW + expires_from_now;
        return account;
    }
    CredentialsStore with(MinecraftAccount account)
    {
        CredentialsStore contents;
        contents.default_user = account.id;
        contents.users.emplace(account.id, std::move(account));
        return contents;
    }
    std::optional<CredentialsStore> on_disk()
    {
        if (!std::filesystem::exists(home / "auth.json"))
            return std::nullopt;
        auto loaded = run(store::load(home / "auth.json", sealer()));
        EXPECT_TRUE(loaded.has_value());
        return std::move(*loaded);
    }
    std::size_t refresh_grants() const { return services.grants("refresh_token"); }

    korvel_testing::TempDir home;
    std::unique_ptr<korvel_events::EventReceiver> receiver;
    std::shared_ptr<service::AuthService> auth;
};

TEST_F(Renewal, TheRuleDecidesWhetherAGrantIsSent)
{
    struct Case {
        char const* name;
        std::chrono::seconds expires_from_now;
        AccountKind kind;
        bool signed_out;
        bool empty_refresh;
        bool force;
        std::size_t grants;
        std::string error;
    };
    Case const cases[] = {
        {"offline account", -3600s, AccountKind::Offline, false, true, true, 0, ""},
        {"expiring in exactly 60 s is due", 60s, AccountKind::Microsoft, false, false, false, 1, ""},
        {"expiring in 61 s is fresh", 61s, AccountKind::Microsoft, false, false, false, 0, ""},
        {"fresh with force", 61s, AccountKind::Microsoft, false, false, true, 1, ""},
        {"signed out with a refresh token, far from expiry", 86400s, AccountKind::Microsoft, true, false, false, 1,
         ""},
        {"signed out without a refresh token", 86400s, AccountKind::Microsoft, true, true, true, 0,
         "Your Microsoft sign-in for Alex has expired. Sign in to it again in Settings > Accounts."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = alex(c.expires_from_now);
        account.kind = c.kind;
        account.signed_out = c.signed_out;
        if (c.empty_refresh)
            account.refresh_token.clear();
        std::filesystem::remove(home / "auth.json");
        start(with(account));
        auto const grants_before = refresh_grants();
        auto result = run(auth->renew_token(account.id, c.force));
        EXPECT_EQ(refresh_grants() - grants_before, c.grants);
        if (!c.error.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().display(), c.error);
            EXPECT_FALSE(on_disk().has_value());
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().display();
        if (c.grants == 0) {
            EXPECT_EQ(*result, account);
            EXPECT_FALSE(on_disk().has_value());
        } else {
            EXPECT_TRUE(services.is_issued_game_token(result->access_token));
            EXPECT_FALSE(result->signed_out);
            auto stored = on_disk();
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->users.at(account.id), *result);
            EXPECT_EQ(stored->default_user, account.id);
        }
    }
}

TEST_F(Renewal, TwoSimultaneousRenewalsSendOneGrant)
{
    start(with(alex(0s)));
    auto id = *parse_uuid(ALEX_ID);
    // Both calls find the account due and queue at its guard before either renews.
    auto guard = auth->refresh_guard(id);
    auto held = run(guard->acquire());
    ASSERT_TRUE(held.has_value());
    auto first = boost::asio::co_spawn(runtime.context(), auth->renew_token(id, false), boost::asio::use_future);
    auto second = boost::asio::co_spawn(runtime.context(), auth->renew_token(id, false), boost::asio::use_future);
    while (guard->waiting() < 2)
        std::this_thread::yield();
    held->release();
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(services.is_issued_game_token(a->access_token));
    EXPECT_EQ(refresh_grants(), 1u);
}

TEST_F(Renewal, ARejectedRefreshTokenSignsTheAccountOutAndKeepsTheToken)
{
    auto account = alex(0s);
    services.revoke(account.refresh_token);
    start(with(account));
    auto result = run(auth->renew_token(account.id, false));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              "Your Microsoft sign-in for Alex has expired. Sign in to it again in Settings > Accounts.");
    EXPECT_TRUE(logs.contains("refresh token rejected, marking account signed out"));
    auto stored = on_disk();
    ASSERT_TRUE(stored.has_value());
    auto const& entry = stored->users.at(account.id);
    EXPECT_TRUE(entry.signed_out);
    EXPECT_TRUE(entry.access_token.empty());
    EXPECT_EQ(entry.refresh_token, account.refresh_token);
    EXPECT_EQ(entry.expires, account.expires);

    // The next call sends the grant again with the same refresh token.
    ASSERT_FALSE(run(auth->renew_token(account.id, false)).has_value());
    EXPECT_EQ(refresh_grants(), 2u);
    auto grants = services.server().requests_to("/consumers/oauth2/v2.0/token");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(grants[0].body, grants[1].body);

    // A launch still gets the stored account, without a token.
    auto launch = run(auth->account_for_launch(account.id));
    ASSERT_TRUE(launch.has_value());
    EXPECT_TRUE(launch->signed_out);
    EXPECT_TRUE(logs.contains("launching signed-out account without a token"));
}

TEST_F(Renewal, ATransientFailureKeepsTheOldTokenAndWritesNothing)
{
    auto account = alex(-10s);
    start(with(account));
    auth = nullptr;
    context.endpoints.identity_host = "http://127.0.0.1:" + std::to_string(korvel_fake_world::refused_port());
    start(with(account));
    auto result = run(auth->renew_token(account.id, false));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(*result, account);
    EXPECT_FALSE(on_disk().has_value());
    EXPECT_TRUE(logs.contains("keeping existing token after transient renewal failure: failed to request using HTTP "
                              "during MSA step RefreshToken"));
}

TEST_F(Renewal, AnHttpErrorOfTheChainIsNotTransient)
{
    services.server().post("/xsts/authorize", respond(500, "oops"));
    auto account = alex(0s);
    start(with(account));
    auto result = run(auth->renew_token(account.id, false));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<AuthError::Minecraft>());
    EXPECT_EQ(result.error().display(), "The sign-in service returned an error (HTTP 500 Internal Server Error) during "
                                        "step XstsAuthorize. Please wait a moment and try again.");
    EXPECT_FALSE(on_disk().has_value());
}

TEST_F(Renewal, AnAccountRemovedWhileWaitingForItsGuardIsNotFound)
{
    auto account = alex(0s);
    start(with(account));
    auto guard = auth->refresh_guard(account.id);
    auto held = run(guard->acquire());
    ASSERT_TRUE(held.has_value());
    auto pending = boost::asio::co_spawn(runtime.context(), auth->renew_token(account.id, false),
                                         boost::asio::use_future);
    while (guard->waiting() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(run(auth->remove_account(account.id)).has_value());
    held->release();
    auto result = pending.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "account " + std::string(ALEX_ID) + " is not registered");
    EXPECT_EQ(refresh_grants(), 0u);
}

TEST_F(Renewal, CheckingExpiredSessionsRenewsDueAndSignedOutAccounts)
{
    auto due = alex(10s);
    auto fresh = alex(3600s);
    fresh.id = *parse_uuid("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d");
    fresh.username = "Fresh";
    auto offline = offline::offline_account("jeb_", TEST_NOW - std::chrono::hours(24 * 4000));
    auto contents = with(due);
    contents.users.emplace(fresh.id, fresh);
    contents.users.emplace(offline.id, offline);
    start(contents);
    EXPECT_TRUE(run(auth->check_expired_sessions()));
    EXPECT_EQ(refresh_grants(), 1u);
    EXPECT_FALSE(run(auth->check_expired_sessions()));
    EXPECT_EQ(refresh_grants(), 1u);
}

TEST_F(Renewal, LaunchCredentialsComeFromTheDefaultAccount)
{
    start(with(alex(3600s)));
    auto credentials = run(auth->launch_credentials());
    ASSERT_TRUE(credentials.has_value() && credentials->has_value());
    EXPECT_EQ((*credentials)->username, "Alex");
    EXPECT_EQ((*credentials)->access_token, "old-game-token");
    EXPECT_EQ(uuid_text((*credentials)->profile_id), ALEX_ID);
}

} // namespace
} // namespace korvel_auth::testing
