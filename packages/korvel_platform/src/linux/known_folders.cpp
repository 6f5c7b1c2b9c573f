#include "korvel_platform/known_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace korvel_platform::known_folders {

namespace {

// XDG base directories must be absolute; a relative value is ignored as the
// XDG base-directory rules say.
std::optional<std::filesystem::path> xdg_data_home()
{
    if (char const* value = std::getenv("XDG_DATA_HOME"); value && *value == '/')
        return std::filesystem::path(value);
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> local_app_data() { return xdg_data_home(); }

std::optional<std::filesystem::path> roaming_app_data() { return xdg_data_home(); }

std::error_code restrict_to_owner(std::filesystem::path const& folder)
{
    if (::chmod(folder.c_str(), 0700) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace korvel_platform::known_folders
