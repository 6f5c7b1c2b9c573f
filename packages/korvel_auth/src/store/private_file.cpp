#include "private_file.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_auth::detail {

using korvel_common::IoError;
using vellaio::VellaIOError;

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::expected<void, VellaIOError> ensure_private_folder(std::filesystem::path const& folder)
{
    if (folder.empty())
        return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        // A folder of ours that others may enter is narrowed to its owner.
        if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid())
            ::chmod(folder.c_str(), info.st_mode & 0700);
        return {};
    }
    if (errno != ENOENT)
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), folder));
    auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return std::unexpected(VellaIOError::path_io(IoError::from_error_code(ec), parent));
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), folder));
    return {};
}

std::expected<void, VellaIOError> write_all(int fd, std::string_view contents, std::filesystem::path const& path)
{
    std::size_t written = 0;
    while (written < contents.size()) {
        ssize_t const n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), path));
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

std::expected<std::optional<std::string>, VellaIOError> read_private_file(std::filesystem::path const& path,
                                                                          std::size_t max_bytes)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), path));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), path));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(VellaIOError::path_io(
            IoError::with_message(korvel_common::IoErrorKind::InvalidInput, "not a regular file"), path));
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
        return std::unexpected(VellaIOError::path_io(
            IoError::with_message(korvel_common::IoErrorKind::InvalidData, "file is too large"), path));
    std::string contents;
    char buffer[16384];
    for (;;) {
        ssize_t const n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), path));
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(n));
        if (contents.size() > max_bytes)
            return std::unexpected(VellaIOError::path_io(
                IoError::with_message(korvel_common::IoErrorKind::InvalidData, "file is too large"), path));
    }
    return std::optional<std::string>(std::move(contents));
}

std::expected<void, VellaIOError> write_private_file(std::filesystem::path const& path, std::string_view contents)
{
    static std::atomic<std::uint64_t> counter{0};
    auto const folder = path.parent_path();
    if (auto made = ensure_private_folder(folder); !made)
        return made;
    auto scratch = folder / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter++) + ".tmp");
    Fd fd(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), scratch));
    auto fail = [&](VellaIOError error) -> std::expected<void, VellaIOError> {
        ::close(fd.release());
        ::unlink(scratch.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(fd.get(), contents, scratch); !written)
        return fail(std::move(written).error());
    if (::fsync(fd.get()) != 0)
        return fail(VellaIOError::path_io(IoError::last_os_error(), scratch));
    if (::close(fd.release()) != 0) {
        ::unlink(scratch.c_str());
        return std::unexpected(VellaIOError::path_io(IoError::last_os_error(), scratch));
    }
    if (::rename(scratch.c_str(), path.c_str()) != 0) {
        auto error = VellaIOError::path_io(IoError::last_os_error(), path);
        ::unlink(scratch.c_str());
        return std::unexpected(std::move(error));
    }
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return {};
}

} // namespace korvel_auth::detail
