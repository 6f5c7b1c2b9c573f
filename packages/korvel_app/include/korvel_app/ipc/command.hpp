#pragma once

// A request of the single-instance protocol: one text line per connection.

#include "korvel_app/startup_args.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_app::ipc {

struct IpcCommand {
    enum class Kind : std::uint8_t { Launch, Share, Focus, Close, Logs, Stop, Quit };

    Kind kind = Kind::Focus;
    // The launch target or the share code; empty for the other kinds.
    std::string payload;

    static IpcCommand launch(std::string target) { return {Kind::Launch, std::move(target)}; }
    static IpcCommand share(std::string code) { return {Kind::Share, std::move(code)}; }
    static IpcCommand of(Kind kind) { return {kind, {}}; }

    // "LAUNCH <target>", "SHARE <code>", "FOCUS", "CLOSE", "LOGS", "STOP", "QUIT".
    std::string to_line() const;
    // Trailing CR and LF are dropped; keywords are exact and upper case.
    static std::optional<IpcCommand> parse(std::string_view line);

    bool operator==(IpcCommand const&) const = default;
};

// What a second launcher forwards: its launch target, else its share code,
// else a request to focus the running window.
IpcCommand command_from_args(StartupArgs const& args);

inline constexpr std::string_view reply_ok = "OK\n";
inline constexpr std::string_view reply_unknown = "ERR unknown request\n";
inline constexpr std::string_view reply_shutting_down = "ERR the launcher is shutting down\n";

} // namespace korvel_app::ipc
