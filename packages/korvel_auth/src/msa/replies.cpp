#include "korvel_auth/msa/replies.hpp"

namespace korvel_net::json {

using namespace korvel_auth::msa;

namespace {

template<typename T, typename... Fields>
std::expected<T, DecodeError> read_object(Reader const& reader, Value const& value, std::string_view name,
                                          Fields... fields)
{
    if (!value.is_object())
        return std::unexpected(invalid_type(value, "struct " + std::string(name)));
    return read_record<T>(reader, value, name, fields...);
}

} // namespace

std::expected<MsaTokenResponse, DecodeError> Decoder<MsaTokenResponse>::read(Reader const& reader, Value const& value)
{
    return read_object<MsaTokenResponse>(reader, value, "MsaTokenResponse",
                                         required("access_token", &MsaTokenResponse::access_token),
                                         required("refresh_token", &MsaTokenResponse::refresh_token));
}

std::expected<OAuthErrorResponse, DecodeError> Decoder<OAuthErrorResponse>::read(Reader const& reader,
                                                                                 Value const& value)
{
    return read_object<OAuthErrorResponse>(reader, value, "OAuthErrorResponse",
                                           required("error", &OAuthErrorResponse::error),
                                           optional("error_description", &OAuthErrorResponse::error_description));
}

std::expected<DeviceCodeLogin, DecodeError> Decoder<DeviceCodeLogin>::read(Reader const& reader, Value const& value)
{
    return read_object<DeviceCodeLogin>(reader, value, "DeviceCodeLogin",
                                        required("user_code", &DeviceCodeLogin::user_code),
                                        required("device_code", &DeviceCodeLogin::device_code),
                                        required("verification_uri", &DeviceCodeLogin::verification_uri),
                                        required("expires_in", &DeviceCodeLogin::expires_in),
                                        required("interval", &DeviceCodeLogin::interval),
                                        required("message", &DeviceCodeLogin::message));
}

} // namespace korvel_net::json

namespace korvel_auth::msa {

std::expected<MsaTokenResponse, DecodeError> parse_token_response(std::string_view body)
{
    return korvel_net::json::decode<MsaTokenResponse>(body);
}

std::expected<OAuthErrorResponse, DecodeError> parse_oauth_error(std::string_view body)
{
    return korvel_net::json::decode<OAuthErrorResponse>(body);
}

std::expected<DeviceCodeLogin, DecodeError> parse_device_code(std::string_view body)
{
    return korvel_net::json::decode<DeviceCodeLogin>(body);
}

} // namespace korvel_auth::msa
