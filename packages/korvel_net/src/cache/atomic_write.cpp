#include "atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace korvel_net::cache::detail {

namespace {

using korvel_common::IoError;

std::atomic<std::uint64_t> g_scratch_counter{0};

std::expected<void, IoError> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, IoError> replace_blocking(std::filesystem::path const& path, std::string const& bytes)
{
    auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return std::unexpected(IoError::from_error_code(ec));
    }
    std::string name = path.filename().empty() ? std::string("tmp") : path.filename().string();
    auto scratch = parent / ("." + name + "." + std::to_string(::getpid()) + "." +
                             std::to_string(g_scratch_counter.fetch_add(1)) + ".tmp");
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(IoError::last_os_error());
    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0)
        written = std::unexpected(IoError::last_os_error());
    if (::close(fd) != 0 && written)
        written = std::unexpected(IoError::last_os_error());
    if (written && ::rename(scratch.c_str(), path.c_str()) != 0)
        written = std::unexpected(IoError::last_os_error());
    if (!written)
        ::unlink(scratch.c_str());
    return written;
}

} // namespace

korvel_common::Task<vellaio::Result<void>> write_atomic(std::filesystem::path path, std::string_view bytes)
{
    auto step = [path, text = std::string(bytes)] { return replace_blocking(path, text); };
    auto outcome = co_await korvel_common::run_blocking(std::move(step));
    if (!outcome)
        co_return std::unexpected(vellaio::VellaIOError::path_io(std::move(outcome).error(), path));
    if (!*outcome)
        co_return std::unexpected(vellaio::VellaIOError::path_io(std::move(*outcome).error(), path));
    co_return vellaio::Result<void>{};
}

} // namespace korvel_net::cache::detail
