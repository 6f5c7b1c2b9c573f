#include "korvel_net/error/net_error.hpp"

#include <korvel_common/paths.hpp>

#include <cerrno>

namespace korvel_net {

namespace error {

using korvel_common::debug_quote;

std::string TransferFault::debug() const
{
    return fmt::format("TransferFault {{ code: {}, message: {} }}", m_code, debug_quote(m_message));
}

std::string_view client_error_kind_name(ClientError::Kind kind)
{
    switch (kind) {
    case ClientError::Kind::Builder: return "Builder";
    case ClientError::Kind::Connect: return "Connect";
    case ClientError::Kind::Timeout: return "Timeout";
    case ClientError::Kind::Redirect: return "Redirect";
    case ClientError::Kind::Request: return "Request";
    case ClientError::Kind::Body: return "Body";
    case ClientError::Kind::BodyTooLarge: return "BodyTooLarge";
    }
    return "Request";
}

std::string ClientError::display() const
{
    switch (m_kind) {
    case Kind::Builder: return "failed to build the HTTP client";
    case Kind::Redirect: return fmt::format("error following redirect for url ({})", m_url);
    case Kind::Body:
    case Kind::BodyTooLarge: return fmt::format("error reading response body for url ({})", m_url);
    case Kind::Connect:
    case Kind::Timeout:
    case Kind::Request: break;
    }
    return fmt::format("error sending request for url ({})", m_url);
}

std::string ClientError::debug() const
{
    return fmt::format("ClientError {{ kind: {}, url: {}, source: {} }}", client_error_kind_name(m_kind),
                       debug_quote(m_url), m_fault->debug());
}

std::string JsonReadError::debug() const { return fmt::format("JsonReadError({})", debug_quote(m_message)); }

namespace {

bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t c = lead & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k)
        c = (c << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

constexpr std::size_t EXCERPT_LIMIT = 240;

} // namespace

std::string body_excerpt(std::string_view body)
{
    if (body.empty())
        return "<empty body>";
    std::string const text = korvel_common::paths::to_utf8_lossy(body);
    std::string collapsed;
    collapsed.reserve(std::min(text.size(), EXCERPT_LIMIT * 2));
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t const start = i;
        char32_t c = next_code_point(text, i);
        if (is_unicode_white_space(c)) {
            pending_space = !collapsed.empty();
            continue;
        }
        if (pending_space)
            collapsed.push_back(' ');
        pending_space = false;
        collapsed.append(text, start, i - start);
    }
    if (collapsed.empty())
        return "<non-text body>";
    if (collapsed.size() <= EXCERPT_LIMIT)
        return collapsed;
    std::size_t cut = EXCERPT_LIMIT;
    while (cut > 0 && (static_cast<unsigned char>(collapsed[cut]) & 0xC0) == 0x80)
        --cut;
    collapsed.resize(cut);
    collapsed += "...";
    return collapsed;
}

std::string body_excerpt(std::span<std::uint8_t const> body)
{
    return body_excerpt(std::string_view(reinterpret_cast<char const*>(body.data()), body.size()));
}

std::string error_chain_text(korvel_common::Error const& error)
{
    std::string text = error.display();
    for (auto const* cause = error.cause(); cause != nullptr; cause = cause->cause()) {
        std::string part = cause->display();
        if (text.ends_with(part))
            continue;
        text += ": ";
        text += part;
    }
    return text;
}

namespace {

// Codes of the transfer library (libcurl) by their meaning; the word lists
// below cover failures that reach us only as text.
constexpr int CURL_COULDNT_RESOLVE_PROXY = 5;
constexpr int CURL_COULDNT_RESOLVE_HOST = 6;
constexpr int CURL_SSL_CONNECT_ERROR = 35;
constexpr int CURL_PEER_FAILED_VERIFICATION = 60;
constexpr int CURL_SSL_CERTPROBLEM = 58;
constexpr int CURL_SSL_CIPHER = 59;
constexpr int CURL_SSL_CACERT_BADFILE = 77;
constexpr int CURL_SSL_ISSUER_ERROR = 83;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words)
{
    for (auto word : words)
        if (text.find(word) != std::string_view::npos)
            return true;
    return false;
}

} // namespace

TransportFailureClass transport_failure_class(ClientError const& error)
{
    switch (error.fault().code()) {
    case CURL_PEER_FAILED_VERIFICATION:
    case CURL_SSL_CERTPROBLEM:
    case CURL_SSL_CACERT_BADFILE:
    case CURL_SSL_ISSUER_ERROR: return TransportFailureClass::Certificate;
    case CURL_SSL_CONNECT_ERROR:
    case CURL_SSL_CIPHER: return TransportFailureClass::Handshake;
    case CURL_COULDNT_RESOLVE_HOST:
    case CURL_COULDNT_RESOLVE_PROXY: return TransportFailureClass::NameResolution;
    default: break;
    }
    std::string text = error_chain_text(error);
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (contains_any(text, {"invalid peer certificate", "unknownissuer", "certificate", "certexpired", "notvalidforname"}))
        return TransportFailureClass::Certificate;
    if (contains_any(text, {"handshake", "received fatal alert", "peer misbehaved", "no cipher suites in common",
                            "protocol version", "unsupported protocol"}))
        return TransportFailureClass::Handshake;
    if (contains_any(text, {"dns error", "failed to lookup address", "no record found", "nodename nor servname",
                            "name or service not known", "no such host"}))
        return TransportFailureClass::NameResolution;
    return TransportFailureClass::Other;
}

} // namespace error

using korvel_common::debug_quote;

NetError NetError::deserialize(std::string message, std::string type_name, std::string url, std::uint16_t status,
                               std::span<std::uint8_t const> body)
{
    return NetError(DeserializeError{error::JsonReadError(std::move(message)), std::move(type_name), std::move(url),
                                     status, error::body_excerpt(body)});
}

NetError NetError::http_status(std::uint16_t status, std::string url, std::span<std::uint8_t const> body)
{
    return NetError(HttpStatus{status, std::move(url), error::body_excerpt(body)});
}

namespace {

bool io_error_qualifies(korvel_common::IoError const& io)
{
    using korvel_common::IoErrorKind;
    if (auto code = io.raw_os_error(); code && (*code == ENOSPC || *code == EDQUOT))
        return true;
    switch (io.kind()) {
    case IoErrorKind::ConnectionRefused:
    case IoErrorKind::ConnectionReset:
    case IoErrorKind::ConnectionAborted:
    case IoErrorKind::NotConnected:
    case IoErrorKind::TimedOut: return true;
    default: return false;
    }
}

} // namespace

bool NetError::is_transient() const
{
    if (auto const* transport = as<TransportError>()) {
        auto const& client = transport->error;
        if (client.is_timeout() || client.is_connect())
            return true;
        auto failure_class = error::transport_failure_class(client);
        return failure_class == error::TransportFailureClass::Certificate ||
               failure_class == error::TransportFailureClass::Handshake;
    }
    if (auto const* io = as<IOError>()) {
        auto const* os = io->error.io_error();
        return os != nullptr && io_error_qualifies(*os);
    }
    return false;
}

std::string NetError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TransportError>)
                return error::error_chain_text(v.error);
            else if constexpr (std::is_same_v<V, IOError>)
                return fmt::format("IO Error: {}", v.error.display());
            else if constexpr (std::is_same_v<V, DeserializeError>)
                return fmt::format("Failed to parse {} from {} (HTTP {}): {}; body starts: {}", v.type_name, v.url,
                                   v.status, v.source.display(), v.snippet);
            else if constexpr (std::is_same_v<V, HttpStatus>)
                return fmt::format("HTTP {} from {}: {}", v.status, v.url, v.snippet);
            else if constexpr (std::is_same_v<V, SerializeError>)
                return fmt::format("Failed to serialize request body: {}", v.message);
            else if constexpr (std::is_same_v<V, HashMismatch>)
                return fmt::format("{} has SHA-1 {}, expected {}", v.source_desc, v.actual, v.expected);
            else if constexpr (std::is_same_v<V, IncompleteBody>)
                return fmt::format("{} ended after {} of {} bytes", v.source_desc, v.actual, v.expected);
            else if constexpr (std::is_same_v<V, ConsentRequired>)
                return fmt::format("Korvel did not contact {} because the Terms of Service and Privacy Policy were "
                                   "declined. Accept them in Settings to turn Vellastra services back on.",
                                   v.url);
            else if constexpr (std::is_same_v<V, UrlParseError>)
                return fmt::format("Invalid URL: {}", v.message);
            else if constexpr (std::is_same_v<V, InvalidHeaderName>)
                return "Invalid HTTP header name: invalid HTTP header name";
            else
                return "Invalid HTTP header value: failed to parse header value";
        },
        m_value);
}

std::string NetError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TransportError>)
                return fmt::format("TransportError({})", v.error.debug());
            else if constexpr (std::is_same_v<V, IOError>)
                return fmt::format("IOError({})", v.error.debug());
            else if constexpr (std::is_same_v<V, DeserializeError>)
                return fmt::format("DeserializeError {{ source: {}, type_name: {}, url: {}, status: {}, snippet: {} }}",
                                   v.source.debug(), debug_quote(v.type_name), debug_quote(v.url), v.status,
                                   debug_quote(v.snippet));
            else if constexpr (std::is_same_v<V, HttpStatus>)
                return fmt::format("HttpStatus {{ status: {}, url: {}, snippet: {} }}", v.status, debug_quote(v.url),
                                   debug_quote(v.snippet));
            else if constexpr (std::is_same_v<V, SerializeError>)
                return fmt::format("SerializeError({})", debug_quote(v.message));
            else if constexpr (std::is_same_v<V, HashMismatch>)
                return fmt::format("HashMismatch {{ source_desc: {}, expected: {}, actual: {} }}",
                                   debug_quote(v.source_desc), debug_quote(v.expected), debug_quote(v.actual));
            else if constexpr (std::is_same_v<V, IncompleteBody>)
                return fmt::format("IncompleteBody {{ source_desc: {}, expected: {}, actual: {} }}",
                                   debug_quote(v.source_desc), v.expected, v.actual);
            else if constexpr (std::is_same_v<V, ConsentRequired>)
                return fmt::format("ConsentRequired {{ url: {} }}", debug_quote(v.url));
            else if constexpr (std::is_same_v<V, UrlParseError>)
                return fmt::format("UrlParseError({})", debug_quote(v.message));
            else if constexpr (std::is_same_v<V, InvalidHeaderName>)
                return "InvalidHeaderName(InvalidHeaderName)";
            else
                return "InvalidHeaderValue(InvalidHeaderValue)";
        },
        m_value);
}

korvel_common::Error const* NetError::cause() const
{
    // A transport failure's Display is already its whole chain, so its causes
    // continue from the transfer fault; a decode failure shows the reader's
    // message inside its own text.
    if (auto const* transport = as<TransportError>())
        return transport->error.cause();
    if (auto const* io = as<IOError>())
        return &io->error;
    return nullptr;
}

} // namespace korvel_net
