#pragma once

// HttpService: the record through which every subsystem reaches the network.
// Two clients that differ only in the HTTP versions they offer, one
// semaphore of 64 permits for the whole process (waiters served in arrival
// order), the current NetConfig (replaced whole, read without a lock), the
// clock of its waits and the hook that tells the connectivity checker how
// requests went. Copies share everything.
//
// `send` is the one operation that sends a request: the consent gate, the
// CurseForge key, the permit, the choice of client, transport retries and
// status retries with back-off and Retry-After, and the outcome hook.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/client.hpp"
#include "korvel_net/service/clock.hpp"
#include "korvel_net/service/net_config.hpp"
#include "korvel_net/service/semaphore.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvel_net::service {

// The number of requests in flight at once, process-wide; no setting changes it.
inline constexpr std::size_t MAX_REQUESTS_IN_FLIGHT = 64;

enum class ClientKind : std::uint8_t { Default = 0, Http1 = 1 };

struct SendOptions {
    // How many times a transport failure is retried.
    std::uint64_t retries = 1;
    // Whether each attempt takes a permit of the service's semaphore.
    bool limited = true;
    // The client of the first attempt.
    ClientKind client = ClientKind::Default;
};

struct ServiceOptions {
    // Time-outs and transport settings of both clients; the user agent is
    // filled in when empty.
    http::ClientSettings client;
    std::shared_ptr<NetClock> clock;
    // Told after every call of `send` that reached the network: true for any
    // answer, false for a transport failure. Defaults to the connectivity
    // checker's hook.
    std::function<void(bool)> outcome_hook;
};

class HttpService {
public:
    // Builds both clients; opens no connection.
    static NetResult<HttpService> create(NetConfig config, ServiceOptions options = {});

    // Installs a new configuration; calls in flight keep the one they loaded.
    void set_config(NetConfig config) const;
    std::shared_ptr<NetConfig const> config() const;

    http::HttpClient const& client(ClientKind kind) const;
    Semaphore& limiter() const;
    NetClock& clock() const;
    void note_outcome(bool succeeded) const;

private:
    struct State;
    explicit HttpService(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// Sends the request under the service's policy. The result is the answer
// whose head has arrived, whatever its status, with its body unread; or
// ConsentRequired, InvalidHeaderValue or TransportError.
korvel_common::Task<NetResult<http::Response>> send(HttpService service, http::Request request,
                                                    SendOptions options = {});

// The wait before status retry number n: min(500 ms × 2^min(n, 6), 30 s) plus
// the millisecond part of the wall clock modulo 250 (0 before 1970).
std::chrono::milliseconds backoff_delay(std::uint32_t retry, std::chrono::system_clock::time_point now);
std::chrono::milliseconds backoff_delay(std::uint32_t retry);

// The first Retry-After header as whole seconds (an optional "+"), at most 60.
std::optional<std::chrono::milliseconds> retry_after(http::HeaderMap const& headers);

// Adds x-api-key with the key to an https request for a CurseForge host that
// has no such header yet.
std::expected<void, NetError> apply_api_key(http::Request& request, std::string_view key);

// True when the host (any case, trailing dots allowed) is a CurseForge domain or under one.
bool is_curseforge_host(std::string_view host);

} // namespace korvel_net::service
