#pragma once

// Opening a link, a file or a folder with the desktop's default handler,
// never through a shell: the target reaches the opener as one argument.

#include <string>
#include <string_view>
#include <system_error>

namespace korvel_platform {

// Blocks until the opener has finished (Linux: xdg-open, or `program` when
// given, run with the target as its only argument; Windows: the shell's open
// operation). Returns the failure.
std::error_code open_with_default_handler(std::string const& target, std::string const& program = {});

} // namespace korvel_platform
