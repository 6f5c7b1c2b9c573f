#include "korvel_net/download/request.hpp"

#include <korvel_common/text.hpp>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace korvel_net::download {

namespace {

std::optional<std::uint64_t> parse_decimal(std::string_view text)
{
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

NetResult<http::Request> build_get_request(std::string_view url, std::optional<ByteRange> range)
{
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return std::unexpected(NetError::url_parse(parsed.error().message()));
    http::Request request("GET", std::string(parsed->buffer()));
    if (range) {
        // An empty range has no last byte; the callers never ask for one.
        std::string value = fmt::format("bytes={}-{}", range->start, range->end - 1);
        if (!http::is_valid_header_value(value))
            return std::unexpected(NetError(NetError::InvalidHeaderValue{}));
        request.headers.set("range", std::move(value));
    }
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(REQUEST_TIME_LIMIT);
    return request;
}

bool accepts_byte_ranges(http::HeaderMap const& headers)
{
    auto value = headers.get("accept-ranges");
    return value && korvel_common::text::ascii_iequals(*value, "bytes");
}

bool range_response_matches(std::uint16_t status, http::HeaderMap const& headers, std::uint64_t from,
                            std::uint64_t total)
{
    if (status != 206)
        return false;
    auto value = headers.get("content-range");
    if (!value)
        return false;
    for (char c : *value) {
        auto const b = static_cast<unsigned char>(c);
        if (!(b == '\t' || (b >= 0x20 && b <= 0x7E)))
            return false;
    }
    std::string_view text = *value;
    if (!text.starts_with("bytes "))
        return false;
    text.remove_prefix(6);
    auto const slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    auto const before = text.substr(0, slash);
    auto const dash = before.find('-');
    if (dash == std::string_view::npos)
        return false;
    auto const first = parse_decimal(before.substr(0, dash));
    auto const length = parse_decimal(text.substr(slash + 1));
    return first && length && *first == from && *length == total;
}

std::string status_with_reason(std::uint16_t status)
{
    std::string_view reason;
    switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    default: return std::to_string(status);
    }
    return fmt::format("{} {}", status, reason);
}

} // namespace korvel_net::download
