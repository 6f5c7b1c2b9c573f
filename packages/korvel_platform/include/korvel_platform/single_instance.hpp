#pragma once

// The transport of the single-instance endpoint, as four operations: claim
// the endpoint (telling "another process holds it" apart from other errors),
// create a further server instance, wait for a client (left to the caller's
// I/O layer on the returned handle) and open the endpoint as a client
// (telling "busy" apart from other errors).
//
// Linux: a Unix socket in a per-user folder (0700) under $XDG_RUNTIME_DIR, or
// under the temporary folder named for the uid; a lock file (flock) tells
// whether a live process holds the endpoint, so a socket left by a crash is
// replaced. Windows: the named pipe \\.\pipe\<app id>.ipc, whose instances
// admit only the current user.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace korvel_platform::single_instance {

#if defined(_WIN32)
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

struct Location {
    // Linux: the per-user folder; Windows: empty.
    std::filesystem::path folder;
    // Linux: the socket path; Windows: the pipe name.
    std::filesystem::path endpoint;
    // Linux: the lock file; Windows: empty.
    std::filesystem::path lock;
};

// Where the endpoint of `app_id` lives for the current user. On Linux the
// per-user folder is created (0700) and checked to be a folder of ours that
// is not a symbolic link.
std::expected<Location, std::error_code> locate(std::string_view app_id);

enum class ClaimRefusal : std::uint8_t { HeldByOther, Failed };
struct ClaimError {
    ClaimRefusal refusal;
    std::error_code code;
};

// Owns the endpoint: the claim (the lock on Linux) and the first server
// instance. Destroying it gives the endpoint up.
class Endpoint {
public:
    static std::expected<Endpoint, ClaimError> claim(Location const& location);

    Endpoint(Endpoint&& other) noexcept;
    Endpoint& operator=(Endpoint&& other) noexcept;
    Endpoint(Endpoint const&) = delete;
    Endpoint& operator=(Endpoint const&) = delete;
    ~Endpoint();

    // Hands the first server instance (Linux: the listening socket) to the
    // caller, who closes it from then on.
    NativeHandle take_listener();
    // Windows: a further pipe instance for the next client. Linux: the
    // listening socket serves every client, so there is nothing to create.
    std::expected<NativeHandle, std::error_code> create_instance();

    Location const& location() const { return m_location; }

private:
    Endpoint(Location location, NativeHandle claim, NativeHandle listener)
        : m_location(std::move(location)), m_claim(claim), m_listener(listener) {}
    void release();

    Location m_location;
    NativeHandle m_claim;
    NativeHandle m_listener;
};

enum class OpenRefusal : std::uint8_t { Busy, Failed };
struct OpenError {
    OpenRefusal refusal;
    std::error_code code;
};

// A connected client handle (Linux: a non-blocking socket).
std::expected<NativeHandle, OpenError> open_client(Location const& location);

// Whether the process at the other end of a connection runs as this user.
bool peer_is_current_user(NativeHandle connection);

void close_handle(NativeHandle handle);

} // namespace korvel_platform::single_instance
