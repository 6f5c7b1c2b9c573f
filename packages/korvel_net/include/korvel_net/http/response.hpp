#pragma once

// A response whose head has arrived: status, final URL, header fields, the
// exact body length when the server declared one, and a body still to be
// read, whole or chunk by chunk. Dropping the response drops the body unread
// and ends the transfer.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/request.hpp"

#include <korvel_common/runtime.hpp>

#include <memory>
#include <optional>
#include <string>

namespace korvel_net::http {

namespace detail {
class Transfer;
}

struct ResponseHead {
    std::uint16_t status = 0;
    // "HTTP/1.1", "HTTP/2".
    std::string version;
    HeaderMap headers;
    // The body's exact length: the declared Content-Length of an identity
    // body, 0 for answers that carry none (HEAD, 204, 304), none otherwise.
    std::optional<std::uint64_t> content_length;
};

class Response {
public:
    Response(std::shared_ptr<detail::Transfer> transfer, ResponseHead head, std::string url);
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    std::uint16_t status() const { return m_head.status; }
    // The URL of this answer after redirects, serialised.
    std::string const& url() const { return m_url; }
    std::string const& version() const { return m_head.version; }
    HeaderMap const& headers() const { return m_head.headers; }
    std::optional<std::uint64_t> content_length() const { return m_head.content_length; }

    // The whole body. With a limit, a body that grows past it fails with
    // TransportError while it arrives, not after it is all in memory.
    korvel_common::Task<NetResult<Bytes>> bytes(std::optional<std::uint64_t> limit = std::nullopt);
    // The next piece of the body, or none at its end.
    korvel_common::Task<NetResult<std::optional<Bytes>>> chunk();
    // Ends the transfer and drops the body unread.
    void discard();

private:
    std::shared_ptr<detail::Transfer> m_transfer;
    ResponseHead m_head;
    std::string m_url;
};

} // namespace korvel_net::http
