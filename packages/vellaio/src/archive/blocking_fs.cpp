#include "blocking_fs.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaio::archive::detail {

void Fd::reset()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

std::expected<void, IoError> Fd::close()
{
    int const fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return std::unexpected(IoError::last_os_error());
    return {};
}

std::expected<Fd, IoError> open_path(Path const& path, int flags, unsigned mode)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, "file name contained an unexpected NUL byte"));
    for (;;) {
        int const fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return Fd(fd);
        if (errno != EINTR)
            return std::unexpected(IoError::last_os_error());
    }
}

std::expected<Fd, IoError> open_at(int dir, char const* name, int flags, unsigned mode)
{
    for (;;) {
        int const fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return Fd(fd);
        if (errno != EINTR)
            return std::unexpected(IoError::last_os_error());
    }
}

std::expected<void, IoError> write_all(int fd, std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0)
            return std::unexpected(IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, IoError> create_dir_all(Path const& path)
{
    if (path.empty())
        return {};
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int const error = errno;
    struct stat st {};
    if (error == EEXIST) {
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
        return std::unexpected(IoError::from_os(EEXIST));
    }
    if (error != ENOENT)
        return std::unexpected(IoError::from_os(error));
    auto parent = path.parent_path();
    if (parent == path || parent.empty())
        return std::unexpected(IoError::from_os(error));
    if (auto made = create_dir_all(parent); !made)
        return made;
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    // Another extraction may have made it meanwhile.
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return std::unexpected(IoError::last_os_error());
}

} // namespace vellaio::archive::detail
