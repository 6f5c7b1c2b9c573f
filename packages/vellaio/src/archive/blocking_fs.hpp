#pragma once

// Plain blocking file-system helpers of the archive and hash code, for use
// inside one blocking task: an owned descriptor, opening, exact writes and
// folder creation. They retry on EINTR and report failures as IoError.

#include "vellaio/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <utility>

namespace vellaio::archive::detail {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();
    // Closes and reports the close's failure.
    std::expected<void, IoError> close();

private:
    int m_fd = -1;
};

// open(2), refusing a path with a NUL byte before the system sees it.
std::expected<Fd, IoError> open_path(Path const& path, int flags, unsigned mode = 0666);
// openat(2) relative to a folder descriptor.
std::expected<Fd, IoError> open_at(int dir, char const* name, int flags, unsigned mode = 0666);
// Writes every byte; a write that makes no progress fails as "failed to write whole buffer".
std::expected<void, IoError> write_all(int fd, std::span<std::uint8_t const> bytes);
// Creates the folder and every missing ancestor; an existing folder (or a link to one) is success.
std::expected<void, IoError> create_dir_all(Path const& path);

} // namespace vellaio::archive::detail
