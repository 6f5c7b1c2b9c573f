#include "posix_io.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaio::file::detail {

void Fd::reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

std::expected<void, IoError> Fd::close()
{
    int const fd = std::exchange(m_fd, -1);
    // Linux releases the descriptor even when close reports EINTR: never close twice.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return std::unexpected(IoError::last_os_error());
    return {};
}

IoError nul_in_path()
{
    return IoError::with_message(IoErrorKind::InvalidInput, "file name contained an unexpected NUL byte");
}

std::expected<Fd, IoError> open_fd(Path const& path, int flags, unsigned mode)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(nul_in_path());
    for (;;) {
        int const fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return Fd(fd);
        if (errno != EINTR)
            return std::unexpected(IoError::last_os_error());
    }
}

namespace {

IoError over_limit(std::uint64_t max_bytes)
{
    return IoError::with_message(IoErrorKind::InvalidData,
                                 fmt::format("file is larger than the limit of {} bytes", max_bytes));
}

IoError out_of_memory() { return IoError::with_message(IoErrorKind::OutOfMemory, "out of memory"); }

} // namespace

std::expected<std::size_t, IoError> read_some(int fd, std::span<std::uint8_t> into)
{
    for (;;) {
        ssize_t const n = ::read(fd, into.data(), into.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return std::unexpected(IoError::last_os_error());
    }
}

std::expected<std::vector<std::uint8_t>, IoError> read_all_fd(int fd, std::uint64_t max_bytes)
{
    // One byte past the limit is enough to know that the file is over it.
    std::uint64_t const hold_at_most = max_bytes == NO_LIMIT ? NO_LIMIT : max_bytes + 1;
    std::vector<std::uint8_t> out;
    try {
        struct stat st {};
        // The size is a hint: a file that grows while it is read is read to its new end.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
                return std::unexpected(over_limit(max_bytes));
            // Room for the whole file and the read that reports its end.
            out.reserve(static_cast<std::size_t>(st.st_size) + 1);
        }
        std::size_t const chunk = 64 * 1024;
        for (;;) {
            if (out.size() == out.capacity())
                out.reserve(out.capacity() + std::max(chunk, out.capacity() / 2));
            std::size_t const old = out.size();
            std::uint64_t const room = std::min<std::uint64_t>(out.capacity() - old, hold_at_most - old);
            out.resize(old + static_cast<std::size_t>(room));
            auto const n = read_some(fd, std::span(out).subspan(old));
            if (!n)
                return std::unexpected(std::move(n).error());
            out.resize(old + *n);
            if (out.size() > max_bytes)
                return std::unexpected(over_limit(max_bytes));
            if (*n == 0) {
                return out;
            }
        }
    } catch (std::bad_alloc const&) {
        return std::unexpected(out_of_memory());
    } catch (std::length_error const&) {
        return std::unexpected(out_of_memory());
    }
}

std::expected<std::vector<std::uint8_t>, IoError> read_all(Path const& path, std::uint64_t max_bytes)
{
    auto fd = open_fd(path, O_RDONLY);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    return read_all_fd(fd->get(), max_bytes);
}

std::expected<void, IoError> write_all(int fd, std::span<std::uint8_t const> bytes, std::string_view zero_text)
{
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0)
            return std::unexpected(IoError::with_message(IoErrorKind::WriteZero, std::string(zero_text)));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<Fd, IoError> open_for_writing(Path const& path)
{
    return open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

std::expected<void, IoError> write_file(Path const& path, std::span<std::uint8_t const> bytes)
{
    auto fd = open_for_writing(path);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    if (auto written = write_all(fd->get(), bytes); !written)
        return written;
    return fd->close();
}

void remove_file_quietly(Path const& path)
{
    if (path.native().find('\0') == std::string::npos)
        (void)::unlink(path.c_str());
}

namespace {

FileMetadata::TimePoint time_point(std::int64_t seconds, std::int64_t nanoseconds)
{
    auto const since_epoch = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
    return FileMetadata::TimePoint(std::chrono::duration_cast<FileMetadata::TimePoint::duration>(since_epoch));
}

// The Windows attribute word and reparse tag that a mode stands for.
void set_attributes(FileMetadata& record, unsigned mode)
{
    record.attributes = 0;
    record.reparse_tag = 0;
    if (S_ISLNK(mode)) {
        record.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        record.reparse_tag = IO_REPARSE_TAG_SYMLINK;
    } else if ((mode & 0222u) == 0) {
        record.attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (S_ISDIR(mode))
        record.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    record.kind = kind_from_attributes(record.attributes, record.reparse_tag);
}

} // namespace

FileMetadata metadata_from_stat(struct ::stat const& st)
{
    FileMetadata record;
    set_attributes(record, st.st_mode);
    record.size = static_cast<std::uint64_t>(st.st_size);
    record.modified = time_point(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    record.accessed = time_point(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    record.created = time_point(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    return record;
}

std::expected<FileMetadata, IoError> query_metadata(Path const& path, bool follow)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(nul_in_path());
    int const flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        if (errno != ENOSYS && errno != EPERM)
            return std::unexpected(IoError::last_os_error());
        // Kernels or sandboxes without statx: the classic call, with no creation time.
        struct stat st {};
        int const rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0)
            return std::unexpected(IoError::last_os_error());
        return metadata_from_stat(st);
    }
    FileMetadata record;
    set_attributes(record, sx.stx_mode);
    record.size = sx.stx_size;
    record.modified = time_point(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    record.accessed = time_point(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a birth time; the change time stands in.
    if ((sx.stx_mask & STATX_BTIME) != 0)
        record.created = time_point(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else
        record.created = time_point(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    return record;
}

namespace {

// Opens a folder entry of `parent` as a folder without following a link. A
// folder that its mode keeps closed to us (0000, 0311) is opened up first,
// through a path descriptor, so the chmod cannot reach through a link.
int open_child_dir(int parent, char const* name)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES)
        return fd;
    int const handle = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return -1;
    auto const proc = fmt::format("/proc/self/fd/{}", handle);
    if (::chmod(proc.c_str(), 0700) == 0)
        fd = ::openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int const saved = errno;
    ::close(handle);
    errno = saved;
    return fd;
}

// Removes every entry of the open folder. Returns the first error (errno), 0 if none.
int empty_dir(int dir_fd)
{
    int first_error = 0;
    auto note = [&first_error](int code) {
        if (first_error == 0)
            first_error = code;
    };
    // Entries named by a listing may vanish meanwhile; a further pass picks up
    // anything the listing skipped while it was being emptied.
    for (int pass = 0; pass < 4; ++pass) {
        int const list_fd = ::dup(dir_fd);
        if (list_fd < 0)
            return errno;
        DIR* dir = ::fdopendir(list_fd);
        if (dir == nullptr) {
            int const code = errno;
            ::close(list_fd);
            return code;
        }
        ::rewinddir(dir);
        bool removed_any = false;
        bool left_any = false;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view const name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool is_dir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) {
                        note(errno);
                        left_any = true;
                    }
                    continue;
                }
                is_dir = S_ISDIR(st.st_mode);
            }
            if (is_dir) {
                int const child = open_child_dir(dir_fd, entry->d_name);
                if (child < 0) {
                    // Swapped for a file or a link since the listing: remove it as such.
                    if ((errno == ENOTDIR || errno == ELOOP) && ::unlinkat(dir_fd, entry->d_name, 0) == 0) {
                        removed_any = true;
                        continue;
                    }
                    if (errno != ENOENT) {
                        note(errno);
                        left_any = true;
                    }
                    continue;
                }
                // A folder without write permission cannot lose its entries.
                struct stat st {};
                if (::fstat(child, &st) == 0 && (st.st_mode & 0700) != 0700)
                    (void)::fchmod(child, (st.st_mode & 07777) | 0700);
                if (int const code = empty_dir(child); code != 0)
                    note(code);
                ::close(child);
                if (::unlinkat(dir_fd, entry->d_name, AT_REMOVEDIR) == 0) {
                    removed_any = true;
                } else if (errno != ENOENT) {
                    note(errno);
                    left_any = true;
                }
            } else if (::unlinkat(dir_fd, entry->d_name, 0) == 0) {
                removed_any = true;
            } else if (errno != ENOENT) {
                note(errno);
                left_any = true;
            }
        }
        ::closedir(dir);
        if (!removed_any || left_any)
            break;
    }
    return first_error;
}

} // namespace

std::expected<void, IoError> remove_tree_no_follow(Path const& path)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(nul_in_path());
    int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Not a folder (any more): a link or file in its place goes as itself.
        if ((errno == ENOTDIR || errno == ELOOP) && ::unlink(path.c_str()) == 0)
            return {};
        return std::unexpected(IoError::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0700) != 0700)
        (void)::fchmod(fd, (st.st_mode & 07777) | 0700);
    int const code = empty_dir(fd);
    ::close(fd);
    if (::rmdir(path.c_str()) != 0)
        return std::unexpected(IoError::last_os_error());
    if (code != 0)
        return std::unexpected(IoError::from_os(code));
    return {};
}

} // namespace vellaio::file::detail
