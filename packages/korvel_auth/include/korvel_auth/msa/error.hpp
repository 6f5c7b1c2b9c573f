#pragma once

// The sign-in error: every operation of Microsoft sign-in, token refresh and
// the game-services chain fails with an MsaError naming the request (step)
// that failed. Its texts are what the sign-in dialog and the accounts page
// show. An MsaError never holds a token: reply bodies it keeps are redacted.

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>
#include <korvel_net/error/net_error.hpp>
#include <korvel_net/json/strict.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvel_auth::msa {

// The request of the sign-in or token chain that failed.
enum class MsaStep : std::uint8_t {
    DeviceCodeRequest = 0,
    DeviceCodePoll = 1,
    AuthCodeExchange = 2,
    RefreshToken = 3,
    XblAuthenticate = 4,
    XstsAuthorize = 5,
    MinecraftToken = 6,
    MinecraftEntitlements = 7,
    MinecraftProfile = 8,
};

// The variant name; both the Display and the diagnostic form of a step.
std::string_view step_name(MsaStep step);

// "503 Service Unavailable"; a status without a standard reason phrase shows
// "<unknown status code>" in its place.
std::string status_text(std::uint16_t status);

// A failure of the JSON writer while a request body was made.
class JsonWriteError final : public korvel_common::Error {
public:
    explicit JsonWriteError(std::string message) : m_message(std::move(message)) {}
    std::string display() const override { return m_message; }
    std::string debug() const override;

private:
    std::string m_message;
};

class MsaError final : public korvel_common::Error, public korvel_common::VariantAccess<MsaError> {
public:
    struct SerializeError {
        MsaStep step;
        JsonWriteError source;
    };
    struct DeserializeError {
        MsaStep step;
        // The reply body with every token-like value replaced (see redact_body).
        std::string raw;
        korvel_net::json::DecodeError source;
        std::uint16_t status_code;
    };
    struct RequestError {
        MsaStep step;
        korvel_net::NetError source;
    };
    struct DeviceAuthorizationPending {};
    struct DeviceAuthorizationSlowDown {};
    struct DeviceAuthorizationExpired {};
    struct DeviceAuthorizationFailed {
        std::string error;
    };
    struct LoopbackBind {
        std::string reason;
    };
    struct BrowserAuthorizationExpired {};
    struct BrowserLoginNotFound {};
    struct BrowserAuthorizationFailed {
        std::string error;
    };
    struct HashError {};
    struct XboxError {
        MsaStep step;
        std::uint64_t error_code;
        std::string message;
        std::optional<std::string> redirect;
    };
    struct RefreshTokenRevoked {
        std::string error;
    };
    struct ServiceError {
        MsaStep step;
        std::uint16_t status_code;
    };

    using Variant = std::variant<SerializeError, DeserializeError, RequestError, DeviceAuthorizationPending,
                                 DeviceAuthorizationSlowDown, DeviceAuthorizationExpired, DeviceAuthorizationFailed,
                                 LoopbackBind, BrowserAuthorizationExpired, BrowserLoginNotFound,
                                 BrowserAuthorizationFailed, HashError, XboxError, RefreshTokenRevoked, ServiceError>;

    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, MsaError>)
    MsaError(V&& value) : m_value(std::forward<V>(value))
    {}

    // A DeserializeError whose kept body is the redacted form of `body`.
    static MsaError deserialize(MsaStep step, std::string_view body, korvel_net::json::DecodeError source,
                                std::uint16_t status);
    static MsaError request(MsaStep step, korvel_net::NetError source)
    {
        return MsaError(RequestError{step, std::move(source)});
    }

    Variant const& value() const { return m_value; }
    // The step of the variants that carry one.
    std::optional<MsaStep> step() const;

    // True only for a RequestError whose HTTP failure is, along its chain of
    // causes, a failure to connect or a time-out.
    bool is_transient() const;

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using MsaResult = std::expected<T, MsaError>;

// A reply body made safe to keep in an error or a log line: in a JSON body
// the values of members that carry credentials (tokens, codes, signatures)
// become "<redacted>"; in any other body every run of 32 or more token
// characters does. The result is cut to 2,000 bytes at a character boundary.
std::string redact_body(std::string_view body);

} // namespace korvel_auth::msa
