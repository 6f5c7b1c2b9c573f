#pragma once

// One launcher per user. At start-up a process first hands its request to a
// launcher that already runs; if none accepts, it claims the endpoint and
// serves requests on it for the rest of its life, putting accepted commands
// on the command channel.

#include "korvel_app/ipc/command.hpp"
#include "korvel_app/startup_args.hpp"

#include <chrono>
#include <cstddef>
#include <korvel_common/runtime.hpp>
#include <korvel_platform/single_instance.hpp>
#include <string>
#include <variant>

namespace korvel_app::ipc {

inline constexpr std::string_view app_id = "net.ostravale.Brindlecourt";

struct Timing {
    // Each read and each write of a connection.
    std::chrono::milliseconds io_timeout = std::chrono::seconds(3);
    // The pause after a busy endpoint.
    std::chrono::milliseconds busy_pause = std::chrono::milliseconds(60);
};

struct ServerLimits {
    // A request line longer than this is not read further (answered as unknown).
    std::size_t max_line = 1024 * 1024;
    // Connections served at once; further clients wait in the backlog.
    std::size_t max_connections = 32;
};

struct Primary {
    korvel_platform::single_instance::Endpoint endpoint;
};
struct Forwarded {};
struct Failed {
    std::string reason;
};
// Failed comes first so that the outcome has a value before a round decides it.
using SingleInstance = std::variant<Failed, Primary, Forwarded>;

// Forwards `command_from_args(args)` to a running launcher, or claims the
// endpoint. Logs nothing: it runs before logging exists.
korvel_common::Task<SingleInstance>
claim_or_forward(StartupArgs args, korvel_platform::single_instance::Location location, Timing timing = {});

// Sends one request line and returns the reply line without its line feed,
// or nothing when the exchange failed.
korvel_common::Task<std::optional<std::string>>
send_request(korvel_platform::single_instance::Location location, std::string line, Timing timing = {});

// Starts the accept loop as a detached task on `executor`; it owns the endpoint.
void spawn_server(korvel_common::asio::any_io_executor executor, Primary primary, Timing timing = {},
                  ServerLimits limits = {});

} // namespace korvel_app::ipc
