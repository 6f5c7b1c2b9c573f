#include "part_file.hpp"

#include "korvel_net/download/parts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace korvel_net::download {

namespace detail {

PartFile& PartFile::operator=(PartFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

PartFile::~PartFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<PartFile, IoError> PartFile::open_existing(vellaio::Path const& path)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(IoError::last_os_error());
    return PartFile(fd);
}

std::expected<PartFile, IoError> PartFile::open_for_reading(vellaio::Path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(IoError::last_os_error());
    return PartFile(fd);
}

std::expected<void, IoError> PartFile::write_at(std::span<std::uint8_t const> bytes, std::uint64_t offset) const
{
    while (!bytes.empty()) {
        ssize_t const written = ::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::expected<void, IoError> PartFile::write_all_at(std::vector<std::vector<std::uint8_t>> const& pieces,
                                                    std::uint64_t offset) const
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (auto const& piece : pieces)
        if (!piece.empty())
            vectors.push_back(iovec{const_cast<std::uint8_t*>(piece.data()), piece.size()});
    std::size_t next = 0;
    while (next < vectors.size()) {
        int const count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        ssize_t written = ::pwritev(m_fd, vectors.data() + next, count, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        offset += static_cast<std::uint64_t>(written);
        // Step past what was written, cutting into a piece written in part.
        while (written > 0 && next < vectors.size()) {
            auto& vector = vectors[next];
            if (static_cast<std::size_t>(written) >= vector.iov_len) {
                written -= static_cast<ssize_t>(vector.iov_len);
                ++next;
            } else {
                vector.iov_base = static_cast<std::uint8_t*>(vector.iov_base) + written;
                vector.iov_len -= static_cast<std::size_t>(written);
                written = 0;
            }
        }
    }
    return {};
}

std::expected<void, IoError> PartFile::close()
{
    int const fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return std::unexpected(IoError::last_os_error());
    return {};
}

std::expected<void, IoError> digest_file_range(PartFile const& file, std::uint64_t from, std::uint64_t to,
                                               RunningDigest& digest, std::vector<std::uint8_t>& block)
{
    block.resize(READ_BACK_BLOCK);
    std::uint64_t offset = from;
    while (offset < to) {
        std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - offset));
        ssize_t const got = ::pread(file.fd(), block.data(), want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (got == 0)
            return std::unexpected(IoError::with_message(korvel_common::IoErrorKind::UnexpectedEof,
                                                         "the scratch file ended before the bytes written to it"));
        offset += static_cast<std::uint64_t>(got);
        digest.update(std::span<std::uint8_t const>(block.data(), static_cast<std::size_t>(got)));
    }
    return {};
}

void remove_quietly(vellaio::Path const& path) { (void)::unlink(path.c_str()); }

std::expected<void, vellaio::VellaIOError> place_file(vellaio::Path const& scratch, vellaio::Path const& dest,
                                                      std::span<std::uint8_t const> bytes)
{
    int const fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(vellaio::VellaIOError(IoError::last_os_error()));
    PartFile file(fd);
    auto written = file.write_at(bytes, 0);
    if (written)
        written = file.close();
    if (!written) {
        remove_quietly(scratch);
        return std::unexpected(vellaio::VellaIOError(std::move(written).error()));
    }
    if (::rename(scratch.c_str(), dest.c_str()) != 0) {
        auto failure = IoError::last_os_error();
        remove_quietly(scratch);
        return std::unexpected(vellaio::VellaIOError::path_io(std::move(failure), scratch));
    }
    return {};
}

} // namespace detail

std::expected<void, korvel_common::IoError> preallocate_scratch(vellaio::Path const& scratch, std::uint64_t total,
                                                                std::atomic<bool> const& stop)
{
    int const fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(korvel_common::IoError::last_os_error());
    detail::PartFile file(fd);
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
        auto failure = korvel_common::IoError::last_os_error();
        return std::unexpected(std::move(failure));
    }
    auto closed = file.close();
    // The transfer may have been abandoned while the file was being made; its
    // guard has already tried to delete it, so delete it here.
    if (stop.load())
        detail::remove_quietly(scratch);
    return closed;
}

} // namespace korvel_net::download
