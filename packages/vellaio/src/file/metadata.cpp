#include "vellaio/file/metadata.hpp"

#include "frame.hpp"
#include "posix_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vellaio::file {

namespace {

std::expected<bool, IoError> exists_blocking(Path const& path)
{
    auto found = detail::query_metadata(path, /*follow=*/true);
    if (found)
        return true;
    // Nothing there, a dangling link, or a folder on the way that is missing or
    // is a file: the answer is no. Anything else (access denied, a loop of
    // links, a name too long) leaves the question open.
    auto const code = found.error().raw_os_error();
    if (code && (*code == ENOENT || *code == ENOTDIR))
        return false;
    return std::unexpected(std::move(found).error());
}

std::expected<FileId, IoError> file_id_blocking(Path const& path)
{
    // Read access, links followed; a folder is refused as the Windows open
    // refuses it, although Linux would open it for reading.
    auto fd = detail::open_fd(path, O_RDONLY);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return std::unexpected(IoError::last_os_error());
    if (S_ISDIR(st.st_mode))
        return std::unexpected(IoError::from_os(EISDIR));
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

Task<Result<bool>> try_exists(Path path)
{
    VELLAIO_SPAN("try_exists", detail::path_field("path", path));
    auto step = [path] { return exists_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<FileMetadata>> stat(Path path)
{
    VELLAIO_SPAN("stat", detail::path_field("path", path));
    // The one query that names no path in its failures.
    auto step = [path] { return detail::query_metadata(path, /*follow=*/true); };
    auto outcome = co_await korvel_common::run_blocking(std::move(step));
    if (!outcome)
        co_return std::unexpected(VellaIOError(std::move(outcome).error()));
    if (!*outcome)
        co_return std::unexpected(VellaIOError(std::move(*outcome).error()));
    co_return **outcome;
}

Task<Result<FileMetadata>> symlink_metadata(Path path)
{
    VELLAIO_SPAN("symlink_metadata", detail::path_field("path", path));
    auto step = [path] { return detail::query_metadata(path, /*follow=*/false); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<FileId>> file_id(Path path)
{
    VELLAIO_SPAN("file_id", detail::path_field("path", path));
    auto step = [path] { return file_id_blocking(path); };
    auto outcome = co_await korvel_common::run_blocking(std::move(step));
    // A failed blocking task is the runtime's own error, passed up without the path.
    if (!outcome)
        co_return std::unexpected(VellaIOError(std::move(outcome).error()));
    if (!*outcome)
        co_return std::unexpected(VellaIOError::path_io(std::move(*outcome).error(), path));
    co_return **outcome;
}

} // namespace vellaio::file
