#pragma once

// What the HTTP layer reports for one request, in the forms the metadata code
// meets: a status outside 200..299, a 2xx body that does not decode as the
// expected document, a header value that cannot be sent, and a transport
// failure (which carries the HTTP service's own error).

#include <quorvane/json/strict_reader.hpp>

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace korvel_mc {

class RequestError final : public korvel_common::Error, public korvel_common::VariantAccess<RequestError> {
public:
    struct HttpStatus {
        std::uint16_t status = 0;
        std::string url;
        std::string snippet;
    };
    struct DeserializeError {
        quorvane::json::DecodeError source;
        std::string type_name;
        std::string url;
        std::uint16_t status = 0;
        std::string snippet;
    };
    struct InvalidHeaderValue {};
    struct Transport {
        std::shared_ptr<korvel_common::Error const> error;
    };
    using Variant = std::variant<HttpStatus, DeserializeError, InvalidHeaderValue, Transport>;

    template<typename V>
        requires std::constructible_from<Variant, V>
    RequestError(V value) : m_value(std::move(value))
    {}

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

// A short text of a response body for error values: "<empty body>",
// "<non-text body>", or its words joined by single blanks, cut after 240 bytes
// with "..." appended.
std::string body_excerpt(std::string_view body);

} // namespace korvel_mc
