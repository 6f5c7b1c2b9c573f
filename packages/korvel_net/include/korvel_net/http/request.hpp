#pragma once

// An HTTP request as the service sends it: method, absolute URL, header
// fields, an optional body (bytes, or a stream that can be read only once)
// and an optional time-out of its own for the whole exchange.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvel_net::http {

using Bytes = std::vector<std::uint8_t>;

// RFC 9110 token characters.
bool is_valid_header_name(std::string_view name);
// Tab, 0x20 to 0x7E, and bytes of 0x80 and above.
bool is_valid_header_value(std::string_view value);

// Header fields with lower-case names, kept in the order they were set.
class HeaderMap {
public:
    using Field = std::pair<std::string, std::string>;

    // Replaces every field of that name.
    void set(std::string_view name, std::string value);
    void append(std::string_view name, std::string value);
    void remove(std::string_view name);
    // The first value of that name.
    std::optional<std::string_view> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    std::vector<Field> const& fields() const { return m_fields; }
    std::size_t size() const { return m_fields.size(); }

private:
    std::vector<Field> m_fields;
};

// A body produced piece by piece; it can be read only once, so a request that
// carries one is never repeated. `read` fills the buffer and returns how many
// bytes it wrote, 0 at the end. It runs on the transfer thread and must not block.
struct StreamBody {
    std::function<std::size_t(std::span<char>)> read;
    std::optional<std::uint64_t> length;
};

struct Request {
    std::string method = "GET";
    // Absolute URL in its serialised form.
    std::string url;
    HeaderMap headers;
    std::variant<std::monostate, std::string, StreamBody> body;
    // Replaces the client's whole-request time-out for this request.
    std::optional<std::chrono::milliseconds> timeout;

    Request() = default;
    Request(std::string method, std::string url) : method(std::move(method)), url(std::move(url)) {}
    Request(Request&&) = default;
    Request& operator=(Request&&) = default;

    bool has_stream_body() const { return std::holds_alternative<StreamBody>(body); }
    // A copy for a retry; none when the body is a stream.
    std::optional<Request> try_clone() const;

private:
    Request(Request const&) = default;
};

} // namespace korvel_net::http
