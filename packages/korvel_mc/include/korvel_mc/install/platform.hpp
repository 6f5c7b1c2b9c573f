#pragma once

// The platform facts that game files and launch arguments depend on. Both
// platforms are described here so either can be exercised on any host; the
// running launcher uses HOST_PLATFORM.

#include <quorvane/api/minecraft/library.hpp>

#include <string_view>

namespace korvel_mc::install {

enum class Platform : unsigned char { Windows, Linux };

#ifdef _WIN32
inline constexpr Platform HOST_PLATFORM = Platform::Windows;
#else
inline constexpr Platform HOST_PLATFORM = Platform::Linux;
#endif

using quorvane::api::minecraft::Os;

// The platform key of rules and natives maps for the Java runtime's architecture:
// windows / windows-arm64, linux / linux-arm64 ("aarch64" selects the arm variant).
Os current_os(std::string_view java_arch, Platform platform = HOST_PLATFORM);
// The family a "minecraft updated" rule check accepts: both keys of the platform.
bool is_platform_family(Os os, Platform platform = HOST_PLATFORM);
// ".dll" or ".so".
std::string_view native_library_extension(Platform platform = HOST_PLATFORM);
// ";" or ":".
std::string_view classpath_separator(Platform platform = HOST_PLATFORM);
// "bin/javaw.exe" or "bin/java" below a runtime's home.
std::string_view java_executable(Platform platform = HOST_PLATFORM);

} // namespace korvel_mc::install
