#include "korvel_auth/msa/error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace korvel_auth::msa {

using korvel_common::debug_quote;

std::string_view step_name(MsaStep step)
{
    switch (step) {
    case MsaStep::DeviceCodeRequest: return "DeviceCodeRequest";
    case MsaStep::DeviceCodePoll: return "DeviceCodePoll";
    case MsaStep::AuthCodeExchange: return "AuthCodeExchange";
    case MsaStep::RefreshToken: return "RefreshToken";
    case MsaStep::XblAuthenticate: return "XblAuthenticate";
    case MsaStep::XstsAuthorize: return "XstsAuthorize";
    case MsaStep::MinecraftToken: return "MinecraftToken";
    case MsaStep::MinecraftEntitlements: return "MinecraftEntitlements";
    case MsaStep::MinecraftProfile: return "MinecraftProfile";
    }
    return "MinecraftProfile";
}

namespace {

// The standard reason phrases of the IANA status code registry.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 63> REASON_PHRASES{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {103, "Early Hints"},
    {425, "Too Early"},
    {306, "Switch Proxy"},
}};

std::string optional_debug(std::optional<std::string> const& text)
{
    return text ? "Some(" + debug_quote(*text) + ")" : "None";
}

// Member names whose values are credentials in the replies of the identity
// platform, Xbox Live and the game services.
bool is_secret_member(std::string const& name)
{
    static constexpr std::array<std::string_view, 14> SECRET_MEMBERS{
        "access_token", "refresh_token", "id_token",     "token",      "device_code", "code",
        "code_verifier", "identitytoken", "signature",   "usertokens", "rpsticket",   "client_secret",
        "assertion",     "session_token"};
    std::string lower;
    lower.reserve(name.size());
    for (char c : name)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    for (auto secret : SECRET_MEMBERS) {
        if (lower == secret)
            return true;
    }
    return false;
}

void redact_json(nlohmann::json& value)
{
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (is_secret_member(key) && !member.is_null())
                member = "<redacted>";
            else
                redact_json(member);
        }
    } else if (value.is_array()) {
        for (auto& element : value)
            redact_json(element);
    }
}

bool is_token_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~' || c == '+' || c == '/' || c == '=' || c == '*' || c == '!' || c == '$';
}

// Runs this long of token characters are treated as credentials.
constexpr std::size_t TOKEN_RUN = 32;
// Longest kept body: enough for an error reply, never a whole page.
constexpr std::size_t KEPT_BODY_LIMIT = 2000;

std::string redact_runs(std::string_view body)
{
    std::string out;
    std::size_t i = 0;
    while (i < body.size()) {
        if (!is_token_char(body[i])) {
            out.push_back(body[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < body.size() && is_token_char(body[end]))
            ++end;
        if (end - i >= TOKEN_RUN)
            out += "<redacted>";
        else
            out.append(body.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace

std::string status_text(std::uint16_t status)
{
    for (auto const& [code, phrase] : REASON_PHRASES) {
        if (code == status)
            return fmt::format("{} {}", status, phrase);
    }
    return fmt::format("{} <unknown status code>", status);
}

std::string JsonWriteError::debug() const { return fmt::format("JsonWriteError({})", debug_quote(m_message)); }

std::string redact_body(std::string_view body)
{
    std::string out;
    try {
        auto document = nlohmann::json::parse(body);
        redact_json(document);
        // Strings outside the named members can still hold tokens.
        out = redact_runs(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (nlohmann::json::exception const&) {
        out = redact_runs(body);
    }
    if (out.size() > KEPT_BODY_LIMIT) {
        std::size_t cut = KEPT_BODY_LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

MsaError MsaError::deserialize(MsaStep step, std::string_view body, korvel_net::json::DecodeError source,
                               std::uint16_t status)
{
    // The reader's message may quote a value of the body.
    korvel_net::json::DecodeError safe_source(redact_runs(source.display()));
    return MsaError(DeserializeError{step, redact_body(body), std::move(safe_source), status});
}

std::optional<MsaStep> MsaError::step() const
{
    return std::visit(
        [](auto const& v) -> std::optional<MsaStep> {
            if constexpr (requires { v.step; })
                return v.step;
            else
                return std::nullopt;
        },
        m_value);
}

bool MsaError::is_transient() const
{
    auto const* request = as<RequestError>();
    if (request == nullptr)
        return false;
    auto const* transport = request->source.as<korvel_net::NetError::TransportError>();
    return transport != nullptr && (transport->error.is_connect() || transport->error.is_timeout());
}

std::string MsaError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, SerializeError>)
                return fmt::format("failed to serialize JSON during MSA step {}: {}", step_name(v.step),
                                   v.source.display());
            else if constexpr (std::is_same_v<V, DeserializeError>)
                return fmt::format("failed to deserialize JSON during MSA step {}: {}! status {} - body: {}",
                                   step_name(v.step), v.source.display(), status_text(v.status_code), v.raw);
            else if constexpr (std::is_same_v<V, RequestError>)
                return fmt::format("failed to request using HTTP during MSA step {}: {}", step_name(v.step),
                                   korvel_net::error::error_chain_text(v.source));
            else if constexpr (std::is_same_v<V, DeviceAuthorizationPending>)
                return "waiting for user to complete device authorization";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationSlowDown>)
                return "device authorization polling interval increased; retrying";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationExpired>)
                return "device authorization expired before the user signed in";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationFailed>)
                return "device authorization failed: " + v.error;
            else if constexpr (std::is_same_v<V, LoopbackBind>)
                return "failed to start the loopback redirect server: " + v.reason;
            else if constexpr (std::is_same_v<V, BrowserAuthorizationExpired>)
                return "browser sign-in was cancelled or timed out before completing";
            else if constexpr (std::is_same_v<V, BrowserLoginNotFound>)
                return "this browser sign-in is no longer active";
            else if constexpr (std::is_same_v<V, BrowserAuthorizationFailed>)
                return "browser authorization failed: " + v.error;
            else if constexpr (std::is_same_v<V, HashError>)
                return "failed to read user hash from Xbox token";
            else if constexpr (std::is_same_v<V, XboxError>)
                return v.message;
            else if constexpr (std::is_same_v<V, RefreshTokenRevoked>)
                return "Microsoft rejected the saved sign-in (" + v.error + ")";
            else
                return fmt::format(
                    "The sign-in service returned an error (HTTP {}) during step {}. Please wait a moment and try again.",
                    status_text(v.status_code), step_name(v.step));
        },
        m_value);
}

std::string MsaError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, SerializeError>)
                return fmt::format("SerializeError {{ step: {}, source: {} }}", step_name(v.step), v.source.debug());
            else if constexpr (std::is_same_v<V, DeserializeError>)
                return fmt::format("DeserializeError {{ step: {}, raw: {}, source: {}, status_code: {} }}",
                                   step_name(v.step), debug_quote(v.raw), v.source.debug(), v.status_code);
            else if constexpr (std::is_same_v<V, RequestError>)
                return fmt::format("RequestError {{ step: {}, source: {} }}", step_name(v.step), v.source.debug());
            else if constexpr (std::is_same_v<V, DeviceAuthorizationPending>)
                return "DeviceAuthorizationPending";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationSlowDown>)
                return "DeviceAuthorizationSlowDown";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationExpired>)
                return "DeviceAuthorizationExpired";
            else if constexpr (std::is_same_v<V, DeviceAuthorizationFailed>)
                return fmt::format("DeviceAuthorizationFailed {{ error: {} }}", debug_quote(v.error));
            else if constexpr (std::is_same_v<V, LoopbackBind>)
                return fmt::format("LoopbackBind({})", debug_quote(v.reason));
            else if constexpr (std::is_same_v<V, BrowserAuthorizationExpired>)
                return "BrowserAuthorizationExpired";
            else if constexpr (std::is_same_v<V, BrowserLoginNotFound>)
                return "BrowserLoginNotFound";
            else if constexpr (std::is_same_v<V, BrowserAuthorizationFailed>)
                return fmt::format("BrowserAuthorizationFailed {{ error: {} }}", debug_quote(v.error));
            else if constexpr (std::is_same_v<V, HashError>)
                return "HashError";
            else if constexpr (std::is_same_v<V, XboxError>)
                return fmt::format("XboxError {{ step: {}, error_code: {}, message: {}, redirect: {} }}",
                                   step_name(v.step), v.error_code, debug_quote(v.message), optional_debug(v.redirect));
            else if constexpr (std::is_same_v<V, RefreshTokenRevoked>)
                return fmt::format("RefreshTokenRevoked {{ error: {} }}", debug_quote(v.error));
            else
                return fmt::format("ServiceError {{ step: {}, status_code: {} }}", step_name(v.step), v.status_code);
        },
        m_value);
}

korvel_common::Error const* MsaError::cause() const
{
    if (auto const* v = as<SerializeError>())
        return &v->source;
    if (auto const* v = as<DeserializeError>())
        return &v->source;
    if (auto const* v = as<RequestError>())
        return &v->source;
    return nullptr;
}

} // namespace korvel_auth::msa
