#pragma once

// Blocking file steps of the multi-part transfer: parts write through their
// own descriptors at their own offsets into one scratch file that exists
// already (no create, no truncate), and the finished file is read back once
// for its digest. Meant for blocking-pool threads only.

#include "korvel_net/download/checksum.hpp"

#include <korvel_common/io_error.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace korvel_net::download::detail {

using korvel_common::IoError;

// An open descriptor, closed when dropped (a close failure is then lost:
// call `close` where it matters).
class PartFile {
public:
    PartFile() = default;
    explicit PartFile(int fd) : m_fd(fd) {}
    PartFile(PartFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    PartFile& operator=(PartFile&& other) noexcept;
    ~PartFile();

    // Opens an existing file for writing only.
    static std::expected<PartFile, IoError> open_existing(vellaio::Path const& path);
    // Opens an existing file for reading only.
    static std::expected<PartFile, IoError> open_for_reading(vellaio::Path const& path);

    // Writes all of `bytes` at `offset`.
    std::expected<void, IoError> write_at(std::span<std::uint8_t const> bytes, std::uint64_t offset) const;
    // Writes the pieces one after the other from `offset`, in as few calls as the system allows.
    std::expected<void, IoError> write_all_at(std::vector<std::vector<std::uint8_t>> const& pieces,
                                              std::uint64_t offset) const;
    std::expected<void, IoError> close();

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Feeds the bytes from `from` up to `to` (exclusive) of a file open for
// reading into `digest`, read in blocks of READ_BACK_BLOCK bytes into
// `block` (which it sizes). A file that ends before `to` is an error of kind
// UnexpectedEof: the caller knows those bytes were written.
std::expected<void, IoError> digest_file_range(PartFile const& file, std::uint64_t from, std::uint64_t to,
                                               RunningDigest& digest, std::vector<std::uint8_t>& block);

// Writes `bytes` into a new scratch file and renames it onto `dest`; on any
// failure the scratch file is deleted. A failure of the scratch file is the
// bare system error, a failed rename names the scratch path.
std::expected<void, vellaio::VellaIOError> place_file(vellaio::Path const& scratch, vellaio::Path const& dest,
                                                      std::span<std::uint8_t const> bytes);

// Deletes a file, ignoring any failure.
void remove_quietly(vellaio::Path const& path);

} // namespace korvel_net::download::detail
