#pragma once

// The HTTP client: settings shared by every request it sends, redirects
// followed by our own code (so that policy runs on every hop), and one
// transfer engine per service that drives every request of its clients.
//
// The engine is one libcurl multi handle on a dedicated thread; requests are
// handed to it and their heads and bodies come back to the awaiting
// coroutine's executor. No blocking transfer call runs on a worker thread.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/request.hpp"
#include "korvel_net/http/response.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel_net::http {

struct ClientSettings {
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // The longest wait for the next piece of the answer; it starts again
    // after every delivery.
    std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
    // From the start of the request until its body has been read to the end,
    // unless the request carries a time-out of its own.
    std::chrono::milliseconds request_timeout{std::chrono::seconds(600)};
    // Sent with every request that sets no User-Agent of its own.
    std::string user_agent;
    // Offer and use HTTP/1.1 only (TLS application protocol "http/1.1").
    bool http1_only = false;
    int max_redirects = 10;
    // libcurl CONNECT_TO entries ("host:port:connect-host:connect-port"):
    // tests send the real host names of the outside services to local fakes.
    std::vector<std::string> connect_to;
    // PEM certificates that replace the system's trust store (tests only).
    // Peer and host-name verification are never turned off.
    std::optional<std::string> trusted_ca_pem;
};

class Engine;

// Asked before a redirect is followed, with the next URL; an error stops the
// exchange with that error.
using RedirectCheck = std::function<std::optional<NetError>(std::string const& next_url)>;

class HttpClient {
public:
    static NetResult<HttpClient> create(std::shared_ptr<Engine> engine, ClientSettings settings);

    // Sends the request and follows redirects (at most `max_redirects`; https
    // never continues over http; Authorization, Cookie and x-api-key are
    // dropped when the scheme, host or port changes). The result is the first
    // answer that is not followed, whatever its status.
    korvel_common::Task<NetResult<Response>> execute(Request request, RedirectCheck check = nullptr) const;

    ClientSettings const& settings() const;

private:
    struct Shared;
    explicit HttpClient(std::shared_ptr<Shared const> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared const> m_shared;
};

// Creates the transfer engine (its thread starts at once).
NetResult<std::shared_ptr<Engine>> create_engine();

} // namespace korvel_net::http
