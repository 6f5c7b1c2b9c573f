#pragma once

// Per-executable GPU preferences. Windows keeps them as string values under
// HKCU\Software\Microsoft\DirectX\UserGpuPreferences, each named by an
// executable's full path; the launcher removes them with the system's reg.exe,
// started without a console window. Linux keeps no such record (the GPU is
// chosen by the PRIME offload environment of each launch), so there is
// nothing to remove.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korvel_platform {

inline constexpr std::string_view GPU_PREFERENCES_KEY = "HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences";

// The five arguments of the deletion, in order: "delete", the key, "/v", the
// executable's full path, "/f".
std::vector<std::string> gpu_preference_delete_arguments(std::filesystem::path const& executable);

// Deletes the preference recorded for the executable and waits for the tool:
// true when a value was removed (the tool exited with 0), false when there
// was none to remove (any other exit code, and always on Linux); the system's
// error when the tool could not be started.
std::expected<bool, std::error_code> delete_gpu_preference(std::filesystem::path const& executable);

} // namespace korvel_platform
