#pragma once

// Plain blocking helpers over POSIX calls, used inside blocking tasks. They
// retry on EINTR and report failures as IoError; they never touch the runtime.

#include "vellaio/error.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vellaio::file::detail {

// An owned file descriptor.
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

std::expected<Fd, IoError> open_fd(Path const& path, int flags, unsigned mode = 0666);
std::expected<std::vector<std::uint8_t>, IoError> read_all(Path const& path);
std::expected<std::vector<std::uint8_t>, IoError> read_all_fd(int fd);
// Writes every byte; a write that makes no progress fails as "failed to write whole buffer".
std::expected<void, IoError> write_all(int fd, std::span<std::uint8_t const> bytes);
bool is_valid_utf8(std::string_view text);

} // namespace vellaio::file::detail
