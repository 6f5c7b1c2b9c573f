#pragma once

// Plain blocking helpers over POSIX calls, used inside blocking tasks. They
// retry on EINTR and report failures as IoError; they never touch the runtime.

#include "vellaio/error.hpp"
#include "vellaio/file/metadata.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

struct stat;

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

inline constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

// The invalid-input error a path holding a NUL byte gets before any system call.
IoError nul_in_path();

std::expected<Fd, IoError> open_fd(Path const& path, int flags, unsigned mode = 0666);
// Reads to the end of the file. More than `max_bytes` fails with invalid data
// before the excess is held in memory.
std::expected<std::vector<std::uint8_t>, IoError> read_all(Path const& path, std::uint64_t max_bytes = NO_LIMIT);
std::expected<std::vector<std::uint8_t>, IoError> read_all_fd(int fd, std::uint64_t max_bytes = NO_LIMIT);
// One read into the given space; 0 at the end of the file.
std::expected<std::size_t, IoError> read_some(int fd, std::span<std::uint8_t> into);
// Writes every byte; a write that makes no progress fails with kind write-zero
// and the given text.
std::expected<void, IoError> write_all(int fd, std::span<std::uint8_t const> bytes,
                                       std::string_view zero_text = "failed to write whole buffer");

// Opens a file for writing, creating it or truncating what is there; never
// creates folders.
std::expected<Fd, IoError> open_for_writing(Path const& path);
// Creates or truncates the file, writes every byte and closes it.
std::expected<void, IoError> write_file(Path const& path, std::span<std::uint8_t const> bytes);
// Deletes a file (or a link as itself) and drops the outcome: used to clean up
// scratch files, where the error of the step that failed is the one reported.
void remove_file_quietly(Path const& path);

// The metadata record of a status query. `follow` decides whether a link in
// the last component is followed.
std::expected<FileMetadata, IoError> query_metadata(Path const& path, bool follow);
// The record of a classic stat result (the listing of a folder uses it). The
// creation time is not in it: it is left at the change time.
FileMetadata metadata_from_stat(struct ::stat const& st);

// Deletes a folder and everything in it without ever following a link: links
// inside are removed as links, and a folder swapped for a link while the walk
// runs is not entered. Works on descriptors relative to the folder being
// emptied. Returns the first failure; it keeps going past failures so that as
// much as possible is removed.
std::expected<void, IoError> remove_tree_no_follow(Path const& path);

} // namespace vellaio::file::detail
