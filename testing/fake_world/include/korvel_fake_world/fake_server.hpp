#pragma once

// A scripted HTTP or HTTPS server on 127.0.0.1 that stands in for the outside
// services in tests and benchmarks. Routes are method + path with a handler;
// every request is recorded (method, target, headers, body) for assertions,
// and a request no route expects is answered 404 and kept in `unexpected()`.
//
//   FakeServer server;                                       // plain HTTP
//   server.get("/v2/project/x", respond(200, R"({"id":"x"})", "application/json"));
//   server.get("/flaky", sequence({respond(503), respond(503), respond(200, "ok")}));
//   ... client requests server.url("/v2/project/x") ...
//   EXPECT_EQ(server.count("/flaky"), 3u);
//
// The TLS variant serves a certificate of the shared test CA for the real host
// names of the outside services; a client reaches them by mapping every host
// of a port to this server (`connect_to_any(443)`) and trusting `ca_pem()`.

#include "korvel_fake_world/reply.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvel_fake_world {

struct ServerOptions {
    bool tls = false;
    // Names the server certificate covers; empty takes TestCa::default_names().
    std::vector<std::string> host_names;
    // Handler threads: requests held by a gate or a stall each occupy one.
    std::size_t threads = 160;
};

// Options of a TLS server with the default names.
inline ServerOptions tls_server()
{
    ServerOptions options;
    options.tls = true;
    return options;
}

class FakeServer {
public:
    explicit FakeServer(ServerOptions options = {});
    ~FakeServer();
    FakeServer(FakeServer const&) = delete;
    FakeServer& operator=(FakeServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    bool tls() const { return m_options.tls; }
    // "http://127.0.0.1:{port}{path}" (or "https://localhost:{port}{path}" for TLS).
    std::string url(std::string_view path = "") const;
    // A libcurl CONNECT_TO entry sending every host of `port` here (":443:127.0.0.1:{port}").
    std::string connect_to_any(std::uint16_t port) const;
    // The PEM of the CA that signed the TLS certificate.
    static std::string const& ca_pem();

    // Routes. The path is matched exactly, without the query; a later route for
    // the same method and path replaces the earlier one.
    void on(std::string method, std::string path, Handler handler);
    void get(std::string path, Handler handler) { on("GET", std::move(path), std::move(handler)); }
    void post(std::string path, Handler handler) { on("POST", std::move(path), std::move(handler)); }
    // Every path that begins with `prefix`, for any method; exact routes win.
    void on_prefix(std::string prefix, Handler handler);

    // Common routes.
    void serve(std::string path, std::string body, std::string content_type = "application/octet-stream");
    void serve_file(std::string path, std::filesystem::path const& file, std::string content_type);
    // 200 with the ETag, or 304 when If-None-Match carries exactly that ETag.
    void serve_with_etag(std::string path, std::string body, std::string etag);
    // Answers "Range: bytes=a-b" with 206 and its Content-Range, else 200; Accept-Ranges: bytes.
    void serve_ranges(std::string path, std::string body);
    // `hops` redirects in a row: path → path/1 → … → path/{hops}, which answers `final_body`.
    void redirect_chain(std::string path, int hops, std::string final_body, int code = 302);

    // Record.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t count(std::string_view path) const;
    std::vector<RecordedRequest> unexpected() const;
    // Blocks until at least `n` requests have arrived, or the time-out passed.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // TCP connections accepted so far.
    std::size_t connections() const { return m_connections.load(); }

    // Sleeps for up to `duration`, returning early (false) when the server stops.
    bool pause(std::chrono::milliseconds duration) const;
    bool stopping() const { return m_stopping.load(); }

    void stop();

private:
    struct Route {
        std::string method;
        std::string path;
        bool prefix = false;
        Handler handler;
    };
    struct Impl;

    void dispatch(RecordedRequest const& request, Reply& reply);

    ServerOptions m_options;
    std::unique_ptr<Impl> m_impl;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Route> m_routes;
    std::vector<RecordedRequest> m_requests;
    std::vector<RecordedRequest> m_unexpected;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_connections{0};
};

// A port on 127.0.0.1 where nothing listens: connecting is refused at once.
std::uint16_t refused_port();

// Clears the proxy variables of the environment, so that libcurl connects to
// the fakes directly. Every FakeServer calls it.
void clear_proxy_environment();

} // namespace korvel_fake_world
