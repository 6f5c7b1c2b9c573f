#include "walk.hpp"

#include "text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace korvel_core::storage::walk {

namespace {

using korvel_common::IoError;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder for listing; the root may be reached through a link, a
// folder found inside the tree never is.
DirHandle open_folder(Path const& path, bool follow, int& error)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!follow)
        flags |= O_NOFOLLOW;
    int const fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    return DirHandle(dir);
}

enum class Kind { Directory, Link, Regular, Other };

Kind kind_of_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISREG(mode))
        return Kind::Regular;
    return Kind::Other;
}

// The entry's type from the listing when the file system recorded one.
std::optional<Kind> kind_of_dirent(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return Kind::Directory;
    case DT_LNK:
        return Kind::Link;
    case DT_REG:
        return Kind::Regular;
    case DT_UNKNOWN:
        return std::nullopt;
    default:
        return Kind::Other;
    }
}

bool is_dot_or_dot_dot(char const* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// One folder's entries, handed to `visit(name, kind, stat-or-null)`. Reading
// stops at the first listing error. `need_stat(kind)` says whose metadata is read.
template<typename Visit, typename NeedStat>
void list_entries(DIR* dir, Visit&& visit, NeedStat&& need_stat)
{
    int const dir_fd = ::dirfd(dir);
    while (true) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry)
            return;
        if (is_dot_or_dot_dot(entry->d_name))
            continue;
        auto kind = kind_of_dirent(entry->d_type);
        struct stat info{};
        bool have_stat = false;
        if (!kind || need_stat(*kind)) {
            if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            have_stat = true;
            kind = kind_of_mode(info.st_mode);
        }
        visit(std::string_view(entry->d_name), *kind, have_stat ? &info : nullptr);
    }
}

} // namespace

std::expected<relocate::Inventory, UnreadableFolder> inventory_blocking(Path const& root,
                                                                        std::vector<std::string> const& skip)
{
    relocate::Inventory inventory;
    // (relative folder, is root); the root's relative path is empty.
    std::vector<std::pair<Path, bool>> stack{{Path(), true}};
    while (!stack.empty()) {
        auto [relative, is_root] = std::move(stack.back());
        stack.pop_back();
        auto const folder = is_root ? root : root / relative;
        int error = 0;
        auto dir = open_folder(folder, is_root, error);
        if (!dir)
            return std::unexpected(UnreadableFolder{folder, vellaio::VellaIOError::path_io(IoError::from_os(error), folder)});
        auto visit = [&](std::string_view name, Kind kind, struct stat const* info) {
            if (is_root && std::find(skip.begin(), skip.end(), name) != skip.end())
                return;
            auto entry = relative / name;
            switch (kind) {
            case Kind::Link:
                inventory.links.push_back(std::move(entry));
                break;
            case Kind::Directory:
                inventory.dirs.push_back(entry);
                stack.emplace_back(std::move(entry), false);
                break;
            case Kind::Regular: {
                auto const size = static_cast<std::uint64_t>(info->st_size);
                inventory.files.push_back(relocate::InventoryFile{std::move(entry), size});
                inventory.total_bytes += size;
                break;
            }
            case Kind::Other:
                // Sockets, pipes and devices are no data and cannot be copied.
                break;
            }
        };
        list_entries(dir.get(), visit, [](Kind kind) { return kind == Kind::Regular; });
    }
    return inventory;
}

bool is_archive_file_name(std::string_view name)
{
    if (!text::is_valid_utf8(name))
        return false;
    auto lowered = text::ascii_lower(name);
    constexpr std::string_view disabled = ".disabled";
    while (lowered.ends_with(disabled))
        lowered.resize(lowered.size() - disabled.size());
    return lowered.ends_with(".jar") || lowered.ends_with(".zip");
}

std::uint64_t measure_blocking(Path const& root, SeenFiles& seen)
{
    std::uint64_t total = 0;
    std::vector<std::pair<Path, bool>> stack{{root, true}};
    while (!stack.empty()) {
        auto [folder, is_root] = std::move(stack.back());
        stack.pop_back();
        int error = 0;
        auto dir = open_folder(folder, is_root, error);
        if (!dir)
            continue;
        auto visit = [&](std::string_view name, Kind kind, struct stat const* info) {
            switch (kind) {
            case Kind::Link:
                break;
            case Kind::Directory:
                stack.emplace_back(folder / name, false);
                break;
            case Kind::Regular:
            case Kind::Other: {
                // The identity of what the entry leads to; it is no link, so
                // the entry's own metadata names it.
                if (is_archive_file_name(name)) {
                    vellaio::file::FileId const id{static_cast<std::uint64_t>(info->st_dev),
                                                   static_cast<std::uint64_t>(info->st_ino)};
                    if (!seen.insert(id).second)
                        break;
                }
                total += static_cast<std::uint64_t>(info->st_size);
                break;
            }
            }
        };
        list_entries(dir.get(), visit, [](Kind kind) { return kind != Kind::Directory && kind != Kind::Link; });
    }
    return total;
}

} // namespace korvel_core::storage::walk
