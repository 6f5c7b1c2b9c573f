#include "listing.hpp"

#include "frame.hpp"
#include "posix_io.hpp"

#include <korvel_common/result.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaio::file::detail {

void DirectoryListing::close()
{
    if (stream != nullptr)
        ::closedir(std::exchange(stream, nullptr));
}

void DirectoryListing::read_batch()
{
    std::size_t taken = 0;
    while (stream != nullptr && taken < DirectoryReader::BATCH_SIZE) {
        errno = 0;
        dirent const* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0)
                queue.emplace_back(IoError::last_os_error());
            close();
            return;
        }
        char const* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(stream), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed between the listing and the query: it is no longer there to list.
            if (errno == ENOENT)
                continue;
            queue.emplace_back(IoError::last_os_error());
            close();
            return;
        }
        queue.emplace_back(DirectoryEntry(root / name, metadata_from_stat(st)));
        ++taken;
    }
}

std::expected<std::shared_ptr<DirectoryListing>, IoError> open_directory_listing(Path const& path)
{
    if (path.empty())
        return std::unexpected(IoError::from_os(ENOENT));
    TRY_VOID(check_path(path));
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return last_os_error();
    auto listing = std::make_shared<DirectoryListing>(path);
    // The stream owns the descriptor from here on.
    listing->stream = ::fdopendir(fd);
    if (listing->stream == nullptr) {
        auto error = IoError::last_os_error();
        ::close(fd);
        return std::unexpected(std::move(error));
    }
    listing->read_batch();
    return listing;
}

std::expected<DirectoryReader, IoError> open_directory_reader(Path const& path)
{
    TRY_ASSIGN(listing, open_directory_listing(path));
    return DirectoryReader(std::move(listing));
}

} // namespace vellaio::file::detail
