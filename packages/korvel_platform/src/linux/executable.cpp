#include "korvel_platform/executable.hpp"

#include <cerrno>
#include <cstdlib>

namespace korvel_platform {

std::expected<std::filesystem::path, std::error_code> current_executable() {
    if (char const* image = std::getenv("APPIMAGE"); image && *image == '/')
        return std::filesystem::path(image);
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected(ec);
    return path;
}

} // namespace korvel_platform
