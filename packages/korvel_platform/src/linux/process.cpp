#include "korvel_platform/process.hpp"

#include <cstdlib>
#include <unistd.h>

namespace korvel_platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::filesystem::path system_temp_dir()
{
    if (char const* dir = std::getenv("TMPDIR"); dir && *dir)
        return dir;
    return "/tmp";
}

} // namespace korvel_platform
