#pragma once

// The path of the running program.

#include <expected>
#include <filesystem>
#include <system_error>

namespace korvel_platform {

// Linux: $APPIMAGE when set (its mount path changes every run), else
// /proc/self/exe; Windows: GetModuleFileNameW.
std::expected<std::filesystem::path, std::error_code> current_executable();

} // namespace korvel_platform
