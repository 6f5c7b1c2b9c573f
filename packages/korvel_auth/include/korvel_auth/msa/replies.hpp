#pragma once

// The identity platform's JSON replies that sign-in reads: the token reply,
// the OAuth error reply and the device-code reply. Each is read from a body
// holding one JSON object; members not listed are ignored, a listed member
// given twice or a missing required one fails, and only white space may
// follow the object.

#include <korvel_net/json/strict.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_auth::msa {

// The token endpoint's success reply. Both members are credentials: never log them.
struct MsaTokenResponse {
    std::string access_token;
    std::string refresh_token;
};

struct OAuthErrorResponse {
    std::string error;
    std::optional<std::string> error_description;
};

struct DeviceCodeLogin {
    std::string user_code;
    std::string device_code;
    std::string verification_uri;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    std::string message;
};

using korvel_net::json::DecodeError;

std::expected<MsaTokenResponse, DecodeError> parse_token_response(std::string_view body);
// Also `korvel_auth::msa::parse_oauth_error`, the reply check's name for it.
std::expected<OAuthErrorResponse, DecodeError> parse_oauth_error(std::string_view body);
std::expected<DeviceCodeLogin, DecodeError> parse_device_code(std::string_view body);

} // namespace korvel_auth::msa

namespace korvel_net::json {

// The three records are objects only (the strict reader's array form is refused).
template<>
struct Decoder<korvel_auth::msa::MsaTokenResponse> {
    static std::string type_name() { return "korvel_auth::msa::MsaTokenResponse"; }
    static std::expected<korvel_auth::msa::MsaTokenResponse, DecodeError> read(Reader const& reader, Value const& value);
};
template<>
struct Decoder<korvel_auth::msa::OAuthErrorResponse> {
    static std::string type_name() { return "korvel_auth::msa::OAuthErrorResponse"; }
    static std::expected<korvel_auth::msa::OAuthErrorResponse, DecodeError> read(Reader const& reader,
                                                                                Value const& value);
};
template<>
struct Decoder<korvel_auth::msa::DeviceCodeLogin> {
    static std::string type_name() { return "korvel_auth::msa::DeviceCodeLogin"; }
    static std::expected<korvel_auth::msa::DeviceCodeLogin, DecodeError> read(Reader const& reader, Value const& value);
};

} // namespace korvel_net::json
