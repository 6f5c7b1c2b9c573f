#include "posix_io.hpp"

#include <korvel_common/paths.hpp>

#include <cerrno>
#include <fcntl.h>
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
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return std::unexpected(IoError::last_os_error());
    return {};
}

std::expected<Fd, IoError> open_fd(Path const& path, int flags, unsigned mode)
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

std::expected<std::vector<std::uint8_t>, IoError> read_all_fd(int fd)
{
    struct stat st {};
    std::vector<std::uint8_t> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    std::size_t chunk = 64 * 1024;
    for (;;) {
        if (out.capacity() - out.size() < chunk)
            out.reserve(out.capacity() + std::max(chunk, out.capacity() / 2));
        std::size_t const old = out.size();
        out.resize(out.capacity());
        ssize_t const n = ::read(fd, out.data() + old, out.size() - old);
        if (n < 0) {
            out.resize(old);
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        out.resize(old + static_cast<std::size_t>(n));
        if (n == 0)
            return out;
    }
}

std::expected<std::vector<std::uint8_t>, IoError> read_all(Path const& path)
{
    auto fd = open_fd(path, O_RDONLY);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    return read_all_fd(fd->get());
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

bool is_valid_utf8(std::string_view text)
{
    // A lossless round trip through the lossy decoder means every sequence was valid.
    return korvel_common::paths::to_utf8_lossy(text).size() == text.size() &&
           korvel_common::paths::to_utf8_lossy(text) == text;
}

} // namespace vellaio::file::detail
