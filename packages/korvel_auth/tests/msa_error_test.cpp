#include "korvel_auth/msa/error.hpp"

#include "korvel_auth/msa/replies.hpp"

#include <gtest/gtest.h>

namespace korvel_auth::msa {
namespace {

TEST(MsaReplies, RecordsReadOnlyWellFormedObjects)
{
    struct Case {
        char const* name;
        char const* body;
        bool token_reads;
        bool oauth_reads;
        bool device_reads;
    };
    Case const cases[] = {
        // Token replies: members beyond the two tokens are ignored.
        {"token reply with further members",
         R"({"token_type":"Bearer","scope":"XboxLive.SignIn","expires_in":3600,"access_token":"a","refresh_token":"r","foo":1})",
         true, false, false},
        {"token reply without refresh_token", R"({"access_token":"a","expires_in":3600})", false, false, false},
        {"token reply with a member given twice", R"({"access_token":"a","refresh_token":"r","access_token":"b"})",
         false, false, false},
        {"token reply followed by white space", "{\"access_token\":\"a\",\"refresh_token\":\"r\"} \t\r\n", true,
         false, false},
        {"token reply followed by more text", R"({"access_token":"a","refresh_token":"r"} x)", false, false, false},
        {"token reply as an array", R"(["a","r"])", false, false, false},
        // OAuth error replies.
        {"oauth error with a null description", R"({"error":"invalid_grant","error_description":null})", false, true,
         false},
        {"oauth error without error", R"({"error_description":"nope"})", false, false, false},
        // Device-code replies: the two numbers are non-negative JSON integers.
        {"device reply with an extra member",
         R"({"user_code":"U","device_code":"D","verification_uri":"V","expires_in":900,"interval":5,"message":"M","x":true})",
         false, false, true},
        {"device reply whose interval is 5.0",
         R"({"user_code":"U","device_code":"D","verification_uri":"V","expires_in":900,"interval":5.0,"message":"M"})",
         false, false, false},
        {"device reply whose interval is -1",
         R"({"user_code":"U","device_code":"D","verification_uri":"V","expires_in":900,"interval":-1,"message":"M"})",
         false, false, false},
        {"device reply without message",
         R"({"user_code":"U","device_code":"D","verification_uri":"V","expires_in":900,"interval":5})", false, false,
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_token_response(c.body).has_value(), c.token_reads);
        EXPECT_EQ(parse_oauth_error(c.body).has_value(), c.oauth_reads);
        EXPECT_EQ(parse_device_code(c.body).has_value(), c.device_reads);
    }
    auto oauth = parse_oauth_error(R"({"error":"invalid_grant","error_description":null})");
    ASSERT_TRUE(oauth.has_value());
    EXPECT_FALSE(oauth->error_description.has_value());
    auto device = parse_device_code(
        R"({"user_code":"U","device_code":"D","verification_uri":"V","expires_in":900,"interval":5,"message":"M"})");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->expires_in, 900u);
    EXPECT_EQ(device->interval, 5u);
}

korvel_net::NetError client_error(std::string fault)
{
    using korvel_net::error::ClientError;
    using korvel_net::error::TransferFault;
    return korvel_net::NetError(ClientError(ClientError::Kind::Connect, "https://login.example.com/token",
                                            TransferFault(7, std::move(fault))));
}

TEST(MsaError, DisplayTextsAreTheSignInTexts)
{
    struct Case {
        char const* name;
        MsaError error;
        std::string text;
    };
    Case const cases[] = {
        {"service error with a standard status", MsaError::ServiceError{MsaStep::RefreshToken, 503},
         "The sign-in service returned an error (HTTP 503 Service Unavailable) during step RefreshToken. Please wait "
         "a moment and try again."},
        {"service error with a status without a phrase", MsaError::ServiceError{MsaStep::XstsAuthorize, 599},
         "The sign-in service returned an error (HTTP 599 <unknown status code>) during step XstsAuthorize. Please "
         "wait a moment and try again."},
        {"revoked refresh token", MsaError::RefreshTokenRevoked{"invalid_grant"},
         "Microsoft rejected the saved sign-in (invalid_grant)"},
        {"xbox refusal shows its message alone",
         MsaError::XboxError{MsaStep::XstsAuthorize, 2148916235, "Region text.", std::string("https://x")},
         "Region text."},
        {"device code expired", MsaError::DeviceAuthorizationExpired{},
         "device authorization expired before the user signed in"},
        {"device code failed", MsaError::DeviceAuthorizationFailed{"access_denied"},
         "device authorization failed: access_denied"},
        {"loopback bind", MsaError::LoopbackBind{"Address already in use"},
         "failed to start the loopback redirect server: Address already in use"},
        {"browser sign-in gone", MsaError::BrowserLoginNotFound{}, "this browser sign-in is no longer active"},
        {"browser refused", MsaError::BrowserAuthorizationFailed{"access_denied"},
         "browser authorization failed: access_denied"},
        {"browser expired", MsaError::BrowserAuthorizationExpired{},
         "browser sign-in was cancelled or timed out before completing"},
        {"no user hash", MsaError::HashError{}, "failed to read user hash from Xbox token"},
        {"pending", MsaError::DeviceAuthorizationPending{}, "waiting for user to complete device authorization"},
        {"slow down", MsaError::DeviceAuthorizationSlowDown{},
         "device authorization polling interval increased; retrying"},
        {"serialize", MsaError::SerializeError{MsaStep::MinecraftToken, JsonWriteError("invalid UTF-8 byte")},
         "failed to serialize JSON during MSA step MinecraftToken: invalid UTF-8 byte"},
        // The client error ends with its cause's text: the cause shows once.
        {"request error whose text already ends with its cause",
         MsaError::request(MsaStep::XblAuthenticate, client_error("error sending request for url "
                                                                   "(https://login.example.com/token)")),
         "failed to request using HTTP during MSA step XblAuthenticate: error sending request for url "
         "(https://login.example.com/token)"},
        {"request error with a distinct cause",
         MsaError::request(MsaStep::RefreshToken, client_error("Connection refused")),
         "failed to request using HTTP during MSA step RefreshToken: error sending request for url "
         "(https://login.example.com/token): Connection refused"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.text);
    }
}

TEST(MsaError, OnlyConnectFailuresAndTimeoutsAreTransient)
{
    EXPECT_TRUE(MsaError::request(MsaStep::RefreshToken, client_error("refused")).is_transient());
    EXPECT_FALSE(MsaError(MsaError::ServiceError{MsaStep::RefreshToken, 503}).is_transient());
    EXPECT_FALSE(MsaError(MsaError::RefreshTokenRevoked{"invalid_grant"}).is_transient());
}

TEST(MsaError, DeserializeErrorKeepsTheBodyWithoutItsTokens)
{
    auto source = parse_token_response(R"({"access_token":"EwAIA+pvBAAUKods63Ys1fGlwiccIFJ+9u7p","x":1})");
    ASSERT_FALSE(source.has_value());
    auto error = MsaError::deserialize(MsaStep::RefreshToken,
                                       R"({"access_token":"EwAIA+pvBAAUKods63Ys1fGlwiccIFJ+9u7p","x":1})",
                                       source.error(), 200);
    EXPECT_EQ(error.display(), "failed to deserialize JSON during MSA step RefreshToken: missing field "
                               "`refresh_token`! status 200 OK - body: {\"access_token\":\"<redacted>\",\"x\":1}");
    ASSERT_NE(error.cause(), nullptr);
}

TEST(MsaError, RedactionHidesCredentialsInAnyBody)
{
    struct Case {
        char const* name;
        char const* body;
        char const* kept;
    };
    Case const cases[] = {
        {"named members of a JSON body, at any depth",
         R"({"Token":"abc","DisplayClaims":{"xui":[{"uhs":"12"}]},"nested":{"refresh_token":"r"}})",
         R"({"DisplayClaims":{"xui":[{"uhs":"12"}]},"Token":"<redacted>","nested":{"refresh_token":"<redacted>"}})"},
        {"a long token-like run in a text body", "error: token=EwAIA+pvBAAUKods63Ys1fGlwiccIFJ+9u7p_Xyz was bad",
         "error: <redacted> was bad"},
        {"an HTML page keeps its words", "<html><body>Service Unavailable</body></html>",
         "<html><body>Service Unavailable</body></html>"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_body(c.body), c.kept);
    }
}

} // namespace
} // namespace korvel_auth::msa
