#include "korvel_mc/install/platform.hpp"

namespace korvel_mc::install {

Os current_os(std::string_view java_arch, Platform platform)
{
    bool arm = java_arch == "aarch64";
    if (platform == Platform::Windows)
        return arm ? Os::WindowsArm64 : Os::Windows;
    return arm ? Os::LinuxArm64 : Os::Linux;
}

bool is_platform_family(Os os, Platform platform)
{
    if (platform == Platform::Windows)
        return os == Os::Windows || os == Os::WindowsArm64;
    return os == Os::Linux || os == Os::LinuxArm64;
}

std::string_view native_library_extension(Platform platform) { return platform == Platform::Windows ? ".dll" : ".so"; }
std::string_view classpath_separator(Platform platform) { return platform == Platform::Windows ? ";" : ":"; }
std::string_view java_executable(Platform platform)
{
    return platform == Platform::Windows ? "bin/javaw.exe" : "bin/java";
}

} // namespace korvel_mc::install
