#include "korvel_core/data_dir/layout.hpp"

#include "text.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_platform/known_folders.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace korvel_core::storage {

namespace {

namespace paths = korvel_common::paths;

// Both cells go from empty to filled once and are never cleared. A mutex is
// enough: they are read a handful of times per operation.
std::mutex g_cells_mutex;
std::optional<Path> g_default_data_dir;
std::optional<Path> g_data_root;

bool is_regular_file_no_follow(Path const& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool metadata_readable(Path const& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

KnownFolders KnownFolders::system()
{
    return KnownFolders{korvel_platform::known_folders::local_app_data(),
                        korvel_platform::known_folders::roaming_app_data()};
}

std::optional<Path> project_data_dir(KnownFolders const& known)
{
    if (!known.local_app_data)
        return std::nullopt;
    return *known.local_app_data / ORGANISATION / APPLICATION / "data";
}

std::optional<Path> org_data_dir(KnownFolders const& known)
{
    if (!known.roaming_app_data)
        return std::nullopt;
    return *known.roaming_app_data / ORGANISATION;
}

std::optional<Path> resolve_home(KnownFolders const& known)
{
    if (auto local = project_data_dir(known); local && is_regular_file_no_follow(*local / "settings.json"))
        return local;
    if (auto org = org_data_dir(known))
        return *org / APPLICATION;
    return std::nullopt;
}

std::optional<Path> data_dir()
{
    {
        std::lock_guard lock(g_cells_mutex);
        if (g_default_data_dir)
            return g_default_data_dir;
    }
    // Resolved outside the lock: it reads the disk. Two callers may both
    // resolve; the first to store wins and both return what the cell holds.
    auto resolved = resolve_home(KnownFolders::system());
    if (!resolved)
        return std::nullopt;
    std::lock_guard lock(g_cells_mutex);
    if (!g_default_data_dir)
        g_default_data_dir = std::move(resolved);
    return g_default_data_dir;
}

std::optional<Path> data_root()
{
    {
        std::lock_guard lock(g_cells_mutex);
        if (g_data_root)
            return g_data_root;
    }
    return data_dir();
}

void set_data_root(Path folder)
{
    std::lock_guard lock(g_cells_mutex);
    if (!g_data_root)
        g_data_root = std::move(folder);
}

bool is_plain_name(std::string_view text)
{
    if (text.empty() || text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos)
        return false;
    auto const parts = paths::components(Path(std::string(text)));
    return parts.size() == 1 && parts.front().kind == paths::ComponentKind::Normal;
}

std::vector<std::string> const& home_entry_names()
{
    static std::vector<std::string> const names{"settings.json", "settings.json.corrupt", "auth.json", "logs", "themes"};
    return names;
}

std::optional<Layout> Layout::current()
{
    auto home = data_dir();
    if (!home)
        return std::nullopt;
    auto root = data_root();
    return Layout(*home, root ? *root : *home);
}

Path Layout::shared_game_dir(std::optional<std::string> const& group) const
{
    if (!group)
        return legacy_game_dir();
    return shared_dir() / *group;
}

std::vector<Path> Layout::shared_game_dirs(std::vector<std::string> const& groups) const
{
    std::vector<Path> folders;
    folders.reserve(groups.size());
    for (auto const& group : groups)
        folders.push_back(shared_game_dir(group));
    return folders;
}

std::optional<Path> Layout::cached_image_path(std::string_view reference) const
{
    constexpr std::string_view prefix = "local:";
    if (reference.size() <= prefix.size() || !reference.starts_with(prefix))
        return std::nullopt;
    auto const name = reference.substr(prefix.size());
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return std::nullopt;
    return local_images_dir() / name;
}

bool Layout::has_dedicated_directory(std::string_view folder) const
{
    return metadata_readable(cluster_dir(folder) / ".dedicated_directory");
}

std::optional<std::string> Layout::cluster_shared_group(std::string_view folder) const
{
    std::ifstream file(cluster_dir(folder) / ".shared_group", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !text::is_valid_utf8(content))
        return std::nullopt;
    auto const trimmed = text::trim_unicode_space(content);
    if (!is_plain_name(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

Path Layout::cluster_game_dir(std::string_view folder, bool dedicated) const
{
    if (dedicated || has_dedicated_directory(folder))
        return cluster_dir(folder);
    return shared_game_dir_for(folder);
}

std::optional<Path> data_folder_picker_start(KnownFolders const& known, std::optional<Path> const& data_root)
{
    if (auto org = org_data_dir(known)) {
        struct stat info{};
        if (::stat(org->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return org;
    }
    return data_root;
}

std::error_code ensure_home(Path const& home)
{
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec)
        return ec;
    return korvel_platform::known_folders::restrict_to_owner(home);
}

} // namespace korvel_core::storage
