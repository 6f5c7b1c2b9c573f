#include "frame.hpp"
#include "posix_io.hpp"
#include "tree_io.hpp"

#include <korvel_common/result.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellaio::file::detail {

namespace {

// The fallback copy buffer where the kernel cannot copy between the two files.
constexpr std::size_t COPY_BUFFER_SIZE = 128 * 1024;

std::expected<std::uint64_t, IoError> copy_by_buffer(int in, int out, std::uint64_t done)
{
    std::vector<std::uint8_t> buffer(COPY_BUFFER_SIZE);
    for (;;) {
        TRY_ASSIGN(n, read_some(in, buffer));
        if (n == 0)
            return done;
        TRY_VOID(write_all(out, std::span<std::uint8_t const>(buffer.data(), n)));
        done += n;
    }
}

std::expected<std::uint64_t, IoError> copy_content(int in, int out)
{
    std::uint64_t done = 0;
    for (;;) {
        ssize_t const n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            return done;
        int const error = errno;
        if (error == EINTR)
            continue;
        // Older kernels and some file systems cannot copy in the kernel; the
        // offsets have not moved past what was copied, so carry on by hand.
        if (error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EPERM)
            return copy_by_buffer(in, out, done);
        return std::unexpected(IoError::from_os(error));
    }
}

} // namespace

std::expected<std::uint64_t, IoError> copy_file_blocking(Path const& from, Path const& to)
{
    TRY_VOID(check_path(from));
    TRY_VOID(check_path(to));
    // Non-blocking so that a FIFO at `from` is refused below instead of
    // waiting for a writer forever.
    TRY_ASSIGN(source, open_fd(from, O_RDONLY | O_NONBLOCK));
    struct stat source_stat {};
    if (::fstat(source.get(), &source_stat) != 0)
        return last_os_error();
    if (S_ISDIR(source_stat.st_mode))
        return std::unexpected(IoError::from_os(EISDIR));
    if (!S_ISREG(source_stat.st_mode))
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, "the source is not a regular file"));
    if (::fcntl(source.get(), F_SETFL, 0) != 0)
        return last_os_error();

    // Opened without truncation: the checks below must come before any byte
    // of an existing file is lost.
    TRY_ASSIGN(target, open_fd(to, O_WRONLY | O_CREAT, 0666));
    struct stat target_stat {};
    if (::fstat(target.get(), &target_stat) != 0)
        return last_os_error();
    if (target_stat.st_dev == source_stat.st_dev && target_stat.st_ino == source_stat.st_ino)
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "the source and the destination are the same file"));
    // A read-only file is not overwritten (even by a privileged process).
    if (S_ISREG(target_stat.st_mode) && is_read_only_mode(target_stat.st_mode))
        return std::unexpected(IoError::from_os(EACCES));
    if (S_ISREG(target_stat.st_mode) && target_stat.st_size > 0 && ::ftruncate(target.get(), 0) != 0)
        return last_os_error();

    TRY_ASSIGN(copied, copy_content(source.get(), target.get()));
    // Permission bits only: set-id bits are not handed on to a copy. A new file
    // usually has them already, and skipping the call saves an inode update.
    if ((target_stat.st_mode & 07777) != (source_stat.st_mode & 0777) &&
        ::fchmod(target.get(), source_stat.st_mode & 0777) != 0 && errno != EPERM)
        return last_os_error();
    TRY_VOID(target.close());
    return copied;
}

} // namespace vellaio::file::detail
