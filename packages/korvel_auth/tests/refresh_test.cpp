#include "korvel_auth/msa/refresh.hpp"

#include "korvel_auth/msa/chain.hpp"
#include "korvel_auth/msa/progress.hpp"
#include "support.hpp"

#include <korvel_fake_world/fake_server.hpp>

namespace korvel_auth::testing {
namespace {

using korvel_fake_world::RecordedRequest;
using korvel_fake_world::Reply;
using korvel_fake_world::respond;
using msa::MsaError;
using msa::MsaStep;

class RefreshGrant : public IdentityTest {
protected:
    MinecraftAccount stored_account()
    {
        MinecraftAccount account;
        account.id = *parse_uuid("11111111-2222-4333-8444-555555555555");
        account.username = "OldName";
        account.refresh_token = services.issue_refresh_token();
        account.expires = TEST_NOW;
        return account;
    }
};

TEST_F(RefreshGrant, RenewedAccountKeepsTheStoredIdAndTakesTheProfileName)
{
    services.set_profile("069a79f444e94726a5befca90e38aaf5", "Notch");
    auto stored = stored_account();
    auto renewed = run(msa::refresh_microsoft_account(context, stored));
    ASSERT_TRUE(renewed.has_value()) << renewed.error().display();
    EXPECT_EQ(renewed->id, stored.id);
    EXPECT_EQ(renewed->username, "Notch");
    EXPECT_EQ(renewed->kind, AccountKind::Microsoft);
    EXPECT_FALSE(renewed->signed_out);
    EXPECT_TRUE(services.is_issued_game_token(renewed->access_token));
    EXPECT_NE(renewed->refresh_token, stored.refresh_token);
    EXPECT_EQ(renewed->expires, TEST_NOW + std::chrono::seconds(86400));
}

TEST_F(RefreshGrant, FormCarriesTheFourPairsInOrder)
{
    auto stored = stored_account();
    ASSERT_TRUE(run(msa::refresh_msa_token(context, stored.refresh_token)).has_value());
    auto requests = services.server().requests_to("/consumers/oauth2/v2.0/token");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "client_id=7d3f2a51-0c4b-4e8e-9a6f-1b2c3d4e5f60&refresh_token=" + stored.refresh_token +
                                    "&grant_type=refresh_token&scope=XboxLive.SignIn+XboxLive.offline_access");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(RefreshGrant, TokenEndpointAnswersDecideTheError)
{
    std::string const invalid_grant = R"({"error":"invalid_grant","error_description":"AADSTS70000: revoked"})";
    struct Case {
        char const* name;
        int status;
        std::string body;
        std::string text;
        bool warns;
    };
    Case const cases[] = {
        {"400 invalid_grant is a revoked token", 400, invalid_grant,
         "Microsoft rejected the saved sign-in (invalid_grant)", true},
        {"400 interaction_required is a revoked token", 400, R"({"error":"interaction_required"})",
         "Microsoft rejected the saved sign-in (interaction_required)", true},
        {"500 with invalid_grant is a service error: the check covers 4xx only", 500, invalid_grant,
         "The sign-in service returned an error (HTTP 500 Internal Server Error) during step RefreshToken. Please "
         "wait a moment and try again.",
         false},
        {"401 with another code", 401, R"({"error":"invalid_client"})",
         "The sign-in service returned an error (HTTP 401 Unauthorized) during step RefreshToken. Please wait a "
         "moment and try again.",
         false},
        {"400 with an HTML body", 400, "<html><body>Bad Request</body></html>",
         "The sign-in service returned an error (HTTP 400 Bad Request) during step RefreshToken. Please wait a moment "
         "and try again.",
         false},
        {"200 without refresh_token keeps the body, redacted", 200,
         R"({"access_token":"SECRETTOKEN_msa_access_9999_9f3a7c1e5b2d8f4a6c0e9b7d5f3a1c8e6b4d2f0a","expires_in":3600})",
         "failed to deserialize JSON during MSA step RefreshToken: missing field `refresh_token`! status 200 OK - "
         "body: {\"access_token\":\"<redacted>\",\"expires_in\":3600}",
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture capture("korvel_auth=warn");
        services.server().post("/consumers/oauth2/v2.0/token", respond(c.status, c.body, "application/json"));
        auto result = run(msa::refresh_msa_token(context, "stored-refresh"));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.text);
        if (auto step = result.error().step()) {
            EXPECT_EQ(*step, MsaStep::RefreshToken);
        }
        expect_no_credentials(result.error());
        EXPECT_EQ(capture.contains("Microsoft rejected the refresh token"), c.warns);
        EXPECT_EQ(capture.contains("MSA endpoint returned a non-success status"), c.status != 200 && !c.warns);
    }
}

TEST_F(RefreshGrant, RefusedConnectionsAreTriedFiveTimesWithWaitsOf250Ms)
{
    auto port = korvel_fake_world::refused_port();
    context.endpoints.identity_host = "http://127.0.0.1:" + std::to_string(port);
    auto result = run(msa::refresh_msa_token(context, "stored-refresh"));
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<MsaError::RequestError>()) << result.error().debug();
    EXPECT_TRUE(result.error().is_transient());
    EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::milliseconds>(4, 250ms));
}

TEST_F(RefreshGrant, AServerErrorIsNeverRetried)
{
    services.server().post("/consumers/oauth2/v2.0/token", respond(503, "busy"));
    auto result = run(msa::refresh_msa_token(context, "stored-refresh"));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<MsaError::ServiceError>());
    EXPECT_EQ(services.server().count("/consumers/oauth2/v2.0/token"), 1u);
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(RefreshGrant, XstsRefusalsCarryTheirMessages)
{
    struct Case {
        std::uint64_t xerr;
        std::string message;
    };
    Case const cases[] = {
        {2148916233, "This Microsoft account does not have an Xbox profile yet. Create one on xbox.com, then try again."},
        {2148916235, "Xbox Live is not available in your country or region, so sign-in is blocked."},
        {2148916238, "This is a child account. An adult must add it to a Microsoft Family group before it can sign in."},
        {2148916227, "This account has been banned or suspended from Xbox."},
        {2148916229,
         "This account is a child account that must be added to a Family group by an adult before signing in."},
        {2148916234, "This account has not accepted the Xbox Terms of Service. Sign in to xbox.com to accept them first."},
        {2148916236, "This account requires adult verification (South Korea) before it can sign in."},
        {2148916222, "Xbox rejected sign-in."},
        {2148916999, "Xbox rejected sign-in (error 2148916999)."},
    };
    auto stored = stored_account();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.xerr);
        services.set_xsts_refusal(c.xerr);
        auto result = run(msa::refresh_microsoft_account(context, stored));
        ASSERT_FALSE(result.has_value());
        auto const* xbox = result.error().as<MsaError::XboxError>();
        ASSERT_NE(xbox, nullptr) << result.error().debug();
        EXPECT_EQ(xbox->step, MsaStep::XstsAuthorize);
        EXPECT_EQ(xbox->error_code, c.xerr);
        EXPECT_EQ(xbox->redirect, "https://start.ui.xboxlive.com/CreateAccount");
        EXPECT_EQ(result.error().display(), c.message);
    }
}

TEST_F(RefreshGrant, ChainFailuresNameTheirStep)
{
    auto stored = stored_account();

    services.set_xsts_without_user_hash(true);
    auto no_hash = run(msa::refresh_microsoft_account(context, stored));
    ASSERT_FALSE(no_hash.has_value());
    EXPECT_EQ(no_hash.error().display(), "failed to read user hash from Xbox token");
    services.set_xsts_without_user_hash(false);

    services.set_profile_missing(true);
    auto no_profile = run(msa::refresh_microsoft_account(context, stored));
    ASSERT_FALSE(no_profile.has_value());
    EXPECT_EQ(no_profile.error().display(), "The sign-in service returned an error (HTTP 404 Not Found) during step "
                                            "MinecraftProfile. Please wait a moment and try again.");
    EXPECT_FALSE(no_profile.error().is_transient());
}

TEST_F(RefreshGrant, ChainSendsTheXboxWireFormat)
{
    ASSERT_TRUE(run(msa::refresh_microsoft_account(context, stored_account())).has_value());
    auto xbl = services.server().requests_to("/user/authenticate");
    ASSERT_EQ(xbl.size(), 1u);
    auto body = nlohmann::json::parse(xbl[0].body);
    EXPECT_EQ(body["Properties"]["AuthMethod"], "RPS");
    EXPECT_EQ(body["Properties"]["SiteName"], "user.auth.xboxlive.com");
    EXPECT_TRUE(body["Properties"]["RpsTicket"].get<std::string>().starts_with("d="));
    EXPECT_EQ(body["RelyingParty"], "http://auth.xboxlive.com");
    auto xsts = nlohmann::json::parse(services.server().requests_to("/xsts/authorize").at(0).body);
    EXPECT_EQ(xsts["Properties"]["SandboxId"], "RETAIL");
    EXPECT_EQ(xsts["RelyingParty"], "rp://api.minecraftservices.com/");
    auto profile = services.server().requests_to("/minecraft/profile");
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_TRUE(profile[0].header("authorization").value_or("").starts_with("Bearer "));
}

TEST_F(RefreshGrant, ChainReportsProgressOnlyWhenGivenABus)
{
    auto [bus, receiver] = korvel_events::bus::channel();
    auto tokens_answer = run(msa::refresh_msa_token(context, services.issue_refresh_token()));
    ASSERT_TRUE(tokens_answer.has_value());
    auto account = run(msa::account_from_msa_token(context, *tokens_answer, bus));
    ASSERT_TRUE(account.has_value()) << account.error().display();
    std::vector<std::pair<std::uint64_t, std::string>> steps;
    while (auto event = receiver.try_recv()) {
        auto const* progress = std::get_if<korvel_events::Progress>(&*event);
        ASSERT_NE(progress, nullptr);
        auto const& simple = std::get<korvel_events::SimpleProgress>(progress->form);
        EXPECT_EQ(simple.name, msa::sign_in_task_id());
        EXPECT_EQ(simple.total, 5u);
        steps.emplace_back(simple.done, simple.message);
    }
    std::vector<std::pair<std::uint64_t, std::string>> const expected{
        {1, "Authenticating with Xbox Live"}, {2, "Authorizing access (XSTS)"}, {3, "Requesting Minecraft token"},
        {4, "Verifying game ownership"},      {5, "Loading profile"}};
    EXPECT_EQ(steps, expected);
    auto id = msa::sign_in_task_id();
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(id.data), 7), "MSAAUTH");
    EXPECT_EQ(id.data[15], 1);
}

} // namespace
} // namespace korvel_auth::testing
