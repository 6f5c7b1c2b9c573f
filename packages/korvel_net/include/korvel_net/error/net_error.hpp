#pragma once

// NetError: the one error of the HTTP layer. Eleven variants with fixed
// Display texts; failed exchanges name the final URL, the numeric status and
// an excerpt of the body, never the raw body.

#include "korvel_net/error/client_error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvel_net {


namespace error {

// The JSON reader's error as a failed decode carries it.
class JsonReadError final : public korvel_common::Error {
public:
    explicit JsonReadError(std::string message) : m_message(std::move(message)) {}
    std::string display() const override { return m_message; }
    std::string debug() const override;

private:
    std::string m_message;
};

enum class TransportFailureClass : std::uint8_t { Certificate, Handshake, NameResolution, Other };

// "<empty body>", "<non-text body>", or the body's text with white space
// collapsed, cut at a character boundary at or before byte 240 with "...".
std::string body_excerpt(std::span<std::uint8_t const> body);
std::string body_excerpt(std::string_view body);

// The error's text, then each cause's text after ": ", skipping a cause whose
// text the result already ends with.
std::string error_chain_text(korvel_common::Error const& error);

TransportFailureClass transport_failure_class(ClientError const& error);

} // namespace error

class NetError final : public korvel_common::Error, public korvel_common::VariantAccess<NetError> {
public:
    struct TransportError {
        error::ClientError error;
    };
    struct IOError {
        vellaio::VellaIOError error;
    };
    struct DeserializeError {
        error::JsonReadError source;
        std::string type_name;
        std::string url;
        std::uint16_t status;
        std::string snippet;
    };
    struct HttpStatus {
        std::uint16_t status;
        std::string url;
        std::string snippet;
    };
    struct SerializeError {
        std::string message;
    };
    struct HashMismatch {
        std::string source_desc;
        std::string expected;
        std::string actual;
    };
    struct IncompleteBody {
        std::string source_desc;
        std::uint64_t expected;
        std::uint64_t actual;
    };
    struct ConsentRequired {
        std::string url;
    };
    struct UrlParseError {
        std::string message;
    };
    struct InvalidHeaderName {};
    struct InvalidHeaderValue {};

    using Variant = std::variant<TransportError, IOError, DeserializeError, HttpStatus, SerializeError, HashMismatch,
                                 IncompleteBody, ConsentRequired, UrlParseError, InvalidHeaderName, InvalidHeaderValue>;

    // The conversions the layer allows implicitly: a client error and a file error.
    NetError(error::ClientError error) : m_value(TransportError{std::move(error)}) {}
    NetError(vellaio::VellaIOError error) : m_value(IOError{std::move(error)}) {}
    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, NetError>)
    NetError(V&& value) : m_value(std::forward<V>(value))
    {}

    static NetError deserialize(std::string message, std::string type_name, std::string url, std::uint16_t status,
                                std::span<std::uint8_t const> body);
    static NetError http_status(std::uint16_t status, std::string url, std::span<std::uint8_t const> body);
    static NetError consent_required(std::string url) { return NetError(ConsentRequired{std::move(url)}); }
    static NetError url_parse(std::string message) { return NetError(UrlParseError{std::move(message)}); }

    Variant const& value() const { return m_value; }

    // True when the failure lies in the network or the machine rather than in
    // the request or the service's answer.
    bool is_transient() const;

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using NetResult = std::expected<T, NetError>;

} // namespace korvel_net
