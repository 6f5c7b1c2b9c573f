#pragma once

// Registration of the launcher as the handler of brindlecourt:// links.

#include <expected>
#include <filesystem>
#include <korvel_common/io_error.hpp>
#include <string_view>

namespace korvel_app::protocol {

inline constexpr std::string_view scheme = "brindlecourt";

// Makes sure the desktop (or the registry) opens brindlecourt:// links with
// `exe`; writes only when the registered command differs and then logs
// "registered the url scheme". The error names the failed step.
std::expected<void, korvel_common::IoError> register_url_scheme(std::filesystem::path const& exe);

} // namespace korvel_app::protocol
