#include "korvel_auth/msa/chain.hpp"

#include "korvel_auth/msa/progress.hpp"
#include "http.hpp"

#include <korvel_common/result.hpp>

namespace korvel_auth::msa {

using korvel_common::log::Level;
using korvel_net::json::DecodeError;
using korvel_net::json::Reader;
using korvel_net::json::Value;

namespace {

constexpr std::string_view TARGET = "korvel_auth::msa";

// The longest game-token lifetime we accept; anything longer is a broken reply.
constexpr std::uint64_t MAX_EXPIRES_IN = 100ull * 365 * 24 * 3600;

struct XboxReply {
    std::optional<std::string> token;
    std::optional<Value> display_claims;
};

struct XboxErrorReply {
    std::uint64_t error_code = 0;
    std::optional<std::string> redirect;
};

struct EntitlementsReply {
    std::vector<Value> items;
};

struct ProfileReply {
    std::string id;
    std::string name;
};

} // namespace

} // namespace korvel_auth::msa

namespace korvel_net::json {

using korvel_auth::msa::EntitlementsReply;
using korvel_auth::msa::GameLogin;
using korvel_auth::msa::ProfileReply;
using korvel_auth::msa::XboxErrorReply;
using korvel_auth::msa::XboxReply;

template<>
struct Decoder<XboxReply> {
    static std::string type_name() { return "korvel_auth::msa::XboxReply"; }
    static std::expected<XboxReply, DecodeError> read(Reader const& reader, Value const& value)
    {
        return read_record<XboxReply>(reader, value, "XboxReply", optional("Token", &XboxReply::token),
                                      optional("DisplayClaims", &XboxReply::display_claims));
    }
};

template<>
struct Decoder<XboxErrorReply> {
    static std::string type_name() { return "korvel_auth::msa::XboxErrorReply"; }
    static std::expected<XboxErrorReply, DecodeError> read(Reader const& reader, Value const& value)
    {
        return read_record<XboxErrorReply>(reader, value, "XboxErrorReply",
                                           required("XErr", &XboxErrorReply::error_code),
                                           optional("Redirect", &XboxErrorReply::redirect));
    }
};

template<>
struct Decoder<GameLogin> {
    static std::string type_name() { return "korvel_auth::msa::GameLogin"; }
    static std::expected<GameLogin, DecodeError> read(Reader const& reader, Value const& value)
    {
        return read_record<GameLogin>(reader, value, "GameLogin", required("access_token", &GameLogin::access_token),
                                      required("expires_in", &GameLogin::expires_in));
    }
};

template<>
struct Decoder<EntitlementsReply> {
    static std::string type_name() { return "korvel_auth::msa::EntitlementsReply"; }
    static std::expected<EntitlementsReply, DecodeError> read(Reader const& reader, Value const& value)
    {
        return read_record<EntitlementsReply>(reader, value, "EntitlementsReply",
                                              required("items", &EntitlementsReply::items));
    }
};

template<>
struct Decoder<ProfileReply> {
    static std::string type_name() { return "korvel_auth::msa::ProfileReply"; }
    static std::expected<ProfileReply, DecodeError> read(Reader const& reader, Value const& value)
    {
        return read_record<ProfileReply>(reader, value, "ProfileReply", required("id", &ProfileReply::id),
                                         required("name", &ProfileReply::name));
    }
};

} // namespace korvel_net::json

namespace korvel_auth::msa {

namespace detail {

void log_non_success(std::uint16_t status, std::string_view body, MsaStep step)
{
    KORVEL_ERROR(TARGET, "MSA endpoint returned a non-success status", {"step", std::string(step_name(step))},
                 {"status", std::to_string(status)}, {"body", redact_body(body)}, {"report", "true"});
}

} // namespace detail

std::string xbox_error_message(std::uint64_t error_code)
{
    switch (error_code) {
    case 2148916233:
        return "This Microsoft account does not have an Xbox profile yet. Create one on xbox.com, then try again.";
    case 2148916235: return "Xbox Live is not available in your country or region, so sign-in is blocked.";
    case 2148916238:
        return "This is a child account. An adult must add it to a Microsoft Family group before it can sign in.";
    case 2148916227: return "This account has been banned or suspended from Xbox.";
    case 2148916229:
        return "This account is a child account that must be added to a Family group by an adult before signing in.";
    case 2148916234:
        return "This account has not accepted the Xbox Terms of Service. Sign in to xbox.com to accept them first.";
    case 2148916236: return "This account requires adult verification (South Korea) before it can sign in.";
    case 2148916222: return "Xbox rejected sign-in.";
    default: return fmt::format("Xbox rejected sign-in (error {}).", error_code);
    }
}

namespace {

std::optional<std::string> first_user_hash(std::optional<Value> const& claims)
{
    if (!claims || !claims->is_object())
        return std::nullopt;
    auto xui = claims->find("xui");
    if (xui == claims->end() || !xui->is_array() || xui->empty())
        return std::nullopt;
    auto const& first = xui->front();
    if (!first.is_object())
        return std::nullopt;
    auto uhs = first.find("uhs");
    if (uhs == first.end() || !uhs->is_string())
        return std::nullopt;
    return uhs->get<std::string>();
}

// Xbox Live and XSTS answer a refusal with an error number (XErr).
MsaResult<XboxToken> read_xbox_reply(Answer const& answer, MsaStep step)
{
    bool const success = answer.status >= 200 && answer.status <= 299;
    if (!success) {
        if (auto refusal = korvel_net::json::decode<XboxErrorReply>(answer.body)) {
            detail::log_non_success(answer.status, answer.body, step);
            return std::unexpected(MsaError(
                MsaError::XboxError{step, refusal->error_code, xbox_error_message(refusal->error_code),
                                    refusal->redirect}));
        }
    }
    TRY_ASSIGN(reply, check_status<XboxReply>(answer.status, answer.body, step));
    return XboxToken{reply.token.value_or(""), first_user_hash(reply.display_claims)};
}

std::vector<std::pair<std::string, std::string>> bearer(std::string const& token)
{
    return {{"authorization", "Bearer " + token}};
}

} // namespace

Task<MsaResult<XboxToken>> xbl_authenticate(MsaContext const& context, std::string const& msa_access_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "xbl_authenticate");
    nlohmann::json body = {{"Properties",
                            {{"AuthMethod", "RPS"}, {"SiteName", "user.auth.xboxlive.com"},
                             {"RpsTicket", "d=" + msa_access_token}}},
                           {"RelyingParty", "http://auth.xboxlive.com"},
                           {"TokenType", "JWT"}};
    CO_TRY_ASSIGN(text, write_json(MsaStep::XblAuthenticate, body));
    auto build = json_request("POST", context.endpoints.xbox_user_host + "/user/authenticate", std::move(text),
                              {{"x-xbl-contract-version", "1"}});
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::XblAuthenticate, std::move(build)));
    CO_TRY_ASSIGN(token, read_xbox_reply(answer, MsaStep::XblAuthenticate));
    if (token.token.empty()) {
        DecodeError missing("missing field `Token`");
        co_return std::unexpected(MsaError::deserialize(MsaStep::XblAuthenticate, answer.body, std::move(missing),
                                                        answer.status));
    }
    co_return token;
}

Task<MsaResult<XboxToken>> xsts_authorize(MsaContext const& context, std::string const& xbl_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "xsts_authorize");
    nlohmann::json body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", nlohmann::json::array({xbl_token})}}},
                           {"RelyingParty", "rp://api.minecraftservices.com/"},
                           {"TokenType", "JWT"}};
    CO_TRY_ASSIGN(text, write_json(MsaStep::XstsAuthorize, body));
    auto build = json_request("POST", context.endpoints.xsts_host + "/xsts/authorize", std::move(text),
                              {{"x-xbl-contract-version", "1"}});
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::XstsAuthorize, std::move(build)));
    co_return read_xbox_reply(answer, MsaStep::XstsAuthorize);
}

Task<MsaResult<GameLogin>> minecraft_login(MsaContext const& context, std::string const& user_hash,
                                           std::string const& xsts_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "minecraft_login");
    nlohmann::json body = {{"identityToken", "XBL3.0 x=" + user_hash + ";" + xsts_token}};
    CO_TRY_ASSIGN(text, write_json(MsaStep::MinecraftToken, body));
    auto build = json_request("POST", context.endpoints.game_services_host + "/authentication/login_with_xbox",
                              std::move(text), {});
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::MinecraftToken, std::move(build)));
    CO_TRY_ASSIGN(login, check_status<GameLogin>(answer.status, answer.body, MsaStep::MinecraftToken));
    if (login.expires_in > MAX_EXPIRES_IN) {
        DecodeError too_long(fmt::format("expires_in of {} seconds is out of range", login.expires_in));
        co_return std::unexpected(
            MsaError::deserialize(MsaStep::MinecraftToken, answer.body, std::move(too_long), answer.status));
    }
    co_return login;
}

Task<MsaResult<std::vector<std::string>>> minecraft_entitlements(MsaContext const& context,
                                                                 std::string const& access_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "minecraft_entitlements");
    auto build = json_request("GET", context.endpoints.game_services_host + "/entitlements/mcstore", std::nullopt,
                              bearer(access_token));
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::MinecraftEntitlements, std::move(build)));
    CO_TRY_ASSIGN(reply,
                  check_status<EntitlementsReply>(answer.status, answer.body, MsaStep::MinecraftEntitlements));
    std::vector<std::string> names;
    for (auto const& item : reply.items) {
        if (item.is_object() && item.contains("name") && item["name"].is_string())
            names.push_back(item["name"].get<std::string>());
    }
    KORVEL_DEBUG(TARGET, "read game entitlements", {"count", std::to_string(names.size())});
    co_return names;
}

Task<MsaResult<GameProfile>> minecraft_profile(MsaContext const& context, std::string const& access_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "minecraft_profile");
    auto build = json_request("GET", context.endpoints.game_services_host + "/minecraft/profile", std::nullopt,
                              bearer(access_token));
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::MinecraftProfile, std::move(build)));
    CO_TRY_ASSIGN(reply, check_status<ProfileReply>(answer.status, answer.body, MsaStep::MinecraftProfile));
    auto id = parse_uuid(reply.id);
    if (!id) {
        DecodeError bad_id(fmt::format("invalid value: profile id {}, expected a UUID",
                                       korvel_common::debug_quote(reply.id)));
        co_return std::unexpected(
            MsaError::deserialize(MsaStep::MinecraftProfile, answer.body, std::move(bad_id), answer.status));
    }
    co_return GameProfile{*id, reply.name};
}

Task<MsaResult<MinecraftAccount>> account_from_msa_token(MsaContext const& context, MsaTokenResponse tokens,
                                                         std::optional<korvel_events::EventBus> progress)
{
    KORVEL_SPAN(Level::Debug, TARGET, "account_from_msa_token");
    auto report = [&progress](std::uint64_t step) {
        if (progress)
            send_sign_in_progress(*progress, step);
    };

    report(1);
    CO_TRY_ASSIGN(xbl, co_await xbl_authenticate(context, tokens.access_token));
    report(2);
    CO_TRY_ASSIGN(xsts, co_await xsts_authorize(context, xbl.token));
    if (xsts.token.empty() || !xsts.user_hash)
        co_return std::unexpected(MsaError(MsaError::HashError{}));
    report(3);
    CO_TRY_ASSIGN(login, co_await minecraft_login(context, *xsts.user_hash, xsts.token));
    report(4);
    CO_TRY(co_await minecraft_entitlements(context, login.access_token));
    CO_TRY_ASSIGN(profile, co_await minecraft_profile(context, login.access_token));
    report(5);

    MinecraftAccount account;
    account.id = profile.id;
    account.username = profile.name;
    account.access_token = std::move(login.access_token);
    account.refresh_token = std::move(tokens.refresh_token);
    auto const now = std::chrono::floor<std::chrono::seconds>(context.clock->wall_now());
    account.expires = now + std::chrono::seconds(static_cast<std::int64_t>(login.expires_in));
    account.kind = AccountKind::Microsoft;
    account.signed_out = false;
    co_return account;
}

} // namespace korvel_auth::msa
