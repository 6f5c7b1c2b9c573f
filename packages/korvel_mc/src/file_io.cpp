#include "file_io.hpp"

#include <vellaio/file/read.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace korvel_mc::detail {

using korvel_common::IoError;
using vellaio::VellaIOError;

vellaio::Result<void> write_atomic_blocking(std::filesystem::path const& path, std::string const& bytes)
{
    static std::atomic<unsigned> counter{0};
    auto scratch = path;
    scratch += fmt::format(".{}.{}.tmp", ::getpid(), counter.fetch_add(1));
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), path));
    auto fail = [&](IoError error) -> vellaio::Result<void> {
        ::close(fd);
        ::unlink(scratch.c_str());
        return std::unexpected(VellaIOError::path_io(std::move(error), path));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(IoError::last_os_error());
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(IoError::last_os_error());
    if (::close(fd) != 0) {
        auto error = IoError::last_os_error();
        ::unlink(scratch.c_str());
        return std::unexpected(VellaIOError::path_io(std::move(error), path));
    }
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
        auto error = IoError::last_os_error();
        ::unlink(scratch.c_str());
        return std::unexpected(VellaIOError::path_io(std::move(error), path));
    }
    return {};
}

Task<vellaio::Result<void>> write_atomic(std::filesystem::path path, std::string bytes)
{
    auto job = [path = std::move(path), bytes = std::move(bytes)] { return write_atomic_blocking(path, bytes); };
    auto result = co_await korvel_common::run_blocking(std::move(job));
    if (!result)
        co_return std::unexpected(VellaIOError(std::move(result).error()));
    co_return std::move(*result);
}

Task<bool> path_exists(std::filesystem::path path)
{
    auto job = [path = std::move(path)] {
        std::error_code error;
        return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
    };
    auto result = co_await korvel_common::run_blocking(std::move(job));
    co_return result.value_or(false);
}

Task<vellaio::Result<std::string>> read_file(std::filesystem::path path)
{
    auto bytes = co_await vellaio::file::read(std::move(path));
    if (!bytes)
        co_return std::unexpected(std::move(bytes).error());
    co_return std::string(bytes->begin(), bytes->end());
}

} // namespace korvel_mc::detail
