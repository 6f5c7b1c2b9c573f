#include "tree_io.hpp"

#include "frame.hpp"

#include <korvel_common/result.hpp>

#include <korvel_common/paths.hpp>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellaio::file::detail {

namespace {

bool is_directory_following_links(Path const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One mkdir: 0 on success or when a folder already stands there, else errno.
int make_one_dir(Path const& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    int const error = errno;
    // A folder made by somebody else in the meantime, or a link to a folder, is as good as ours.
    if (error == EEXIST && is_directory_following_links(path))
        return 0;
    return error;
}

} // namespace

bool is_folder_link(Path const& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // A folder link whose target is gone is still a folder link.
    return errno == ENOENT;
}

std::expected<void, IoError> create_dir_all_blocking(Path const& path)
{
    TRY_VOID(check_path(path));
    if (!korvel_common::paths::parent(path))
        return {};
    // Walk up while the parent is missing; a file standing in the way (ENOTDIR)
    // is walked up to as well, so that the failure is the "exists" of that file.
    std::vector<Path> missing;
    Path current = path;
    for (;;) {
        int const error = make_one_dir(current);
        if (error == 0)
            break;
        if (error != ENOENT && error != ENOTDIR)
            return std::unexpected(IoError::from_os(error));
        auto parent = korvel_common::paths::parent(current);
        if (!parent || parent->empty())
            return std::unexpected(IoError::from_os(error));
        missing.push_back(std::move(current));
        current = std::move(*parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (int const error = make_one_dir(*it); error != 0)
            return std::unexpected(IoError::from_os(error));
    }
    return {};
}

std::expected<void, IoError> rename_blocking(Path const& from, Path const& to)
{
    TRY_VOID(check_path(from));
    TRY_VOID(check_path(to));
    // POSIX rename replaces a read-only file; callers rely on it being refused
    // (replacing copies clear the mark first), so refuse it here.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_read_only_mode(st.st_mode))
        return std::unexpected(IoError::from_os(EACCES));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_os_error();
    return {};
}

std::expected<void, IoError> remove_file_blocking(Path const& path)
{
    TRY_VOID(check_path(path));
    if (::unlink(path.c_str()) != 0)
        return last_os_error();
    return {};
}

std::expected<void, IoError> remove_dir_blocking(Path const& path)
{
    TRY_VOID(check_path(path));
    if (::rmdir(path.c_str()) == 0)
        return {};
    int const error = errno;
    // rmdir refuses a link; a folder link is removed as a name, like a junction.
    if (error == ENOTDIR && is_folder_link(path)) {
        if (::unlink(path.c_str()) != 0)
            return last_os_error();
        return {};
    }
    return std::unexpected(IoError::from_os(error));
}

} // namespace vellaio::file::detail
