#pragma once

// The launcher's command line: an optional launch target and an optional
// share code, from the options --launch and --share or from the deep links
// brindlecourt://launch/<target> and brindlecourt://share/<code>. The last
// occurrence of each wins, also when it yields nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel_app {

struct StartupArgs {
    std::optional<std::string> launch;
    std::optional<std::string> share;

    bool operator==(StartupArgs const&) const = default;
};

// Reads the arguments after the program path (the first element is skipped).
// An argument that is not valid UTF-8 is skipped.
StartupArgs parse_startup_args(std::span<std::string const> arguments);
StartupArgs parse_startup_args(int argc, char const* const* argv);

// The target of brindlecourt://launch/<target> (percent-decoded, trimmed,
// non-empty, may hold "/"), or nothing.
std::optional<std::string> parse_launch_link(std::string_view text);

// The share code of brindlecourt://share/<code>, or nothing.
std::optional<std::string> parse_share_link(std::string_view text);

} // namespace korvel_app

namespace korvel_app {

// What the process entry hands to the root component.
struct LaunchContext {
    std::optional<std::string> launch;
    std::optional<std::string> share;
    bool fresh_install = false;
    bool start_maximized = false;
};

} // namespace korvel_app
