#pragma once

// Facts about the running process, the same on every platform.

#include <cstdint>
#include <filesystem>

namespace korvel_platform {

// The id of the calling process.
std::uint32_t current_process_id();

// The system's folder for temporary files ($TMPDIR or /tmp on Linux,
// GetTempPath2W on Windows).
std::filesystem::path system_temp_dir();

} // namespace korvel_platform
