#include "korvel_platform/durability.hpp"

namespace korvel_platform {

std::error_code sync_directory(std::filesystem::path const&)
{
    // NTFS journals the rename together with the flushed file.
    return {};
}

} // namespace korvel_platform
