#include "korvel_platform/single_instance.hpp"

#include "korvel_platform/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace korvel_platform::single_instance {

namespace {

constexpr int invalid = -1;

std::error_code last_error() {
    return {errno, std::system_category()};
}

// A folder that only this user may enter: created 0700, and an existing one
// must be a real folder owned by us (never a symbolic link someone planted).
std::expected<void, std::error_code> ensure_private_folder(std::filesystem::path const& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(last_error());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(last_error());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<sockaddr_un, std::error_code> socket_address(std::filesystem::path const& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    if (text.size() >= sizeof(address.sun_path))
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

} // namespace

std::expected<Location, std::error_code> locate(std::string_view app_id) {
    std::filesystem::path folder;
    std::string const name(app_id);
    if (char const* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        folder = std::filesystem::path(runtime) / name;
    else
        folder = system_temp_dir() / (name + "-" + std::to_string(::geteuid()));
    if (auto made = ensure_private_folder(folder); !made)
        return std::unexpected(made.error());
    return Location{folder, folder / (name + ".ipc"), folder / (name + ".ipc.lock")};
}

std::expected<Endpoint, ClaimError> Endpoint::claim(Location const& location) {
    int const lock = ::open(location.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return std::unexpected(ClaimError{ClaimRefusal::Failed, last_error()});
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        auto const error = last_error();
        ::close(lock);
        if (error.value() == EWOULDBLOCK)
            return std::unexpected(ClaimError{ClaimRefusal::HeldByOther, error});
        return std::unexpected(ClaimError{ClaimRefusal::Failed, error});
    }
    auto const fail = [&](std::error_code error) {
        ::close(lock);
        return std::unexpected(ClaimError{ClaimRefusal::Failed, error});
    };
    auto const address = socket_address(location.endpoint);
    if (!address)
        return fail(address.error());
    // We hold the lock, so a socket file left here belongs to a process that is gone.
    if (::unlink(location.endpoint.c_str()) != 0 && errno != ENOENT)
        return fail(last_error());
    int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return fail(last_error());
    if (::bind(listener, reinterpret_cast<sockaddr const*>(&*address), sizeof(sockaddr_un)) != 0 ||
        ::chmod(location.endpoint.c_str(), 0600) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        auto const error = last_error();
        ::close(listener);
        return fail(error);
    }
    return Endpoint(location, lock, listener);
}

Endpoint::Endpoint(Endpoint&& other) noexcept
    : m_location(std::move(other.m_location)), m_claim(std::exchange(other.m_claim, invalid)),
      m_listener(std::exchange(other.m_listener, invalid)) {}

Endpoint& Endpoint::operator=(Endpoint&& other) noexcept {
    if (this != &other) {
        release();
        m_location = std::move(other.m_location);
        m_claim = std::exchange(other.m_claim, invalid);
        m_listener = std::exchange(other.m_listener, invalid);
    }
    return *this;
}

Endpoint::~Endpoint() {
    release();
}

void Endpoint::release() {
    if (m_listener != invalid)
        ::close(std::exchange(m_listener, invalid));
    if (m_claim != invalid) {
        // Still ours: remove the socket before the lock lets another process in.
        ::unlink(m_location.endpoint.c_str());
        ::close(std::exchange(m_claim, invalid));
    }
}

NativeHandle Endpoint::take_listener() {
    return std::exchange(m_listener, invalid);
}

std::expected<NativeHandle, std::error_code> Endpoint::create_instance() {
    return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
}

std::expected<NativeHandle, OpenError> open_client(Location const& location) {
    auto const address = socket_address(location.endpoint);
    if (!address)
        return std::unexpected(OpenError{OpenRefusal::Failed, address.error()});
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::unexpected(OpenError{OpenRefusal::Failed, last_error()});
    if (::connect(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof(sockaddr_un)) != 0) {
        auto const error = last_error();
        ::close(fd);
        // A full backlog: every slot is taken by other clients for now.
        if (error.value() == EAGAIN)
            return std::unexpected(OpenError{OpenRefusal::Busy, error});
        return std::unexpected(OpenError{OpenRefusal::Failed, error});
    }
    return fd;
}

bool peer_is_current_user(NativeHandle connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

void close_handle(NativeHandle handle) {
    if (handle != invalid)
        ::close(handle);
}

} // namespace korvel_platform::single_instance
