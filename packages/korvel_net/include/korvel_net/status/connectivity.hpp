#pragma once

// One process-wide answer to three questions: is the computer online, is the
// game-services API reachable, and do the makers' services report themselves
// as working. A single background task finds the answer with three probes in
// a fixed order and publishes it on a status channel. It does not poll: it
// checks once at start and then once per wake (a failed request, a recheck
// request, a cleared pin), at most one check per `min_check_interval`, so a
// network that is down is never probed in a tight loop.

#include "korvel_net/service/clock.hpp"
#include "korvel_net/service/endpoints.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvel_net::status {

struct ConnectivityStatus {
    bool online = true;
    bool minecraft_auth_up = true;
    bool vellastra_up = true;
    bool operator==(ConnectivityStatus const&) const = default;
};

struct StatusEndpoints {
    std::string probe = std::string(endpoints::CONNECTIVITY_PROBE);
    std::string game_services = std::string(endpoints::GAME_SERVICES_ROOT);
    std::string status_document = std::string(endpoints::STATUS_DOCUMENT);
    // Per probe, covering connecting, the answer and any body read.
    std::chrono::milliseconds probe_timeout{std::chrono::seconds(8)};
    // The least time between the starts of two checks.
    std::chrono::milliseconds min_check_interval{std::chrono::seconds(8)};
};

namespace detail {
struct ChannelState;
}

// A reader of the status channel that remembers the version it last saw; a
// new one has seen nothing, so its first wait ends at once once anything was published.
class StatusSubscription {
public:
    explicit StatusSubscription(std::shared_ptr<detail::ChannelState> channel) : m_channel(std::move(channel)) {}
    ConnectivityStatus latest() const;
    bool has_changed() const;
    // Waits for a publish this subscription has not seen, and returns it.
    korvel_common::Task<ConnectivityStatus> changed();

private:
    std::shared_ptr<detail::ChannelState> m_channel;
    std::uint64_t m_seen = 0;
};

class ConnectivityChecker : public std::enable_shared_from_this<ConnectivityChecker> {
public:
    static std::shared_ptr<ConnectivityChecker> create(std::shared_ptr<service::NetClock> clock = nullptr);
    ~ConnectivityChecker();

    // Starts the checker task on the executor, once; later calls do nothing.
    void start(boost::asio::any_io_executor executor, service::HttpService service, StatusEndpoints endpoints = {});
    // Ends the task after its current step (tests).
    void stop();

    ConnectivityStatus current() const;
    std::uint64_t version() const;
    StatusSubscription subscribe() const;
    void request_recheck();
    // The request-outcome hook: wakes the checker unless the request
    // succeeded while the published status says online.
    void note_request_outcome(bool succeeded);
    // A pinned status replaces the published one until cleared; clearing wakes the checker.
    void pin(std::optional<ConnectivityStatus> status);
    std::optional<ConnectivityStatus> pinned() const;
    // Checks run so far.
    std::uint64_t checks() const;
    // True once the task has ended after stop().
    bool finished() const;

    // Opaque; public so that the task's helpers can name it.
    struct State;

private:
    ConnectivityChecker();
    korvel_common::Task<void> run(service::HttpService service, StatusEndpoints endpoints);
    std::shared_ptr<State> m_state;
};

// One check of the three services through the client.
korvel_common::Task<ConnectivityStatus> check_services(http::HttpClient const& client, StatusEndpoints const& endpoints);

// The process-wide checker and its operations.
ConnectivityChecker& checker();
void start_checker(boost::asio::any_io_executor executor, service::HttpService service);
ConnectivityStatus current();
StatusSubscription subscribe();
void request_recheck();
void note_request_outcome(bool succeeded);
void pin(std::optional<ConnectivityStatus> status);
std::optional<ConnectivityStatus> pinned();

} // namespace korvel_net::status
