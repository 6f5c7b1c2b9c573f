#include "korvel_platform/durability.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel_platform {

std::error_code sync_directory(std::filesystem::path const& folder)
{
    auto const& name = folder.empty() ? std::filesystem::path(".") : folder;
    int const fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code result;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        result = {errno, std::generic_category()};
    ::close(fd);
    return result;
}

} // namespace korvel_platform
