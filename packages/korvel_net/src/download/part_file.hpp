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

    // Writes all of `bytes` at `offset`.
    std::expected<void, IoError> write_at(std::span<std::uint8_t const> bytes, std::uint64_t offset) const;
    // Writes the pieces one after the other from `offset`, in as few calls as the system allows.
    std::expected<void, IoError> write_all_at(std::vector<std::vector<std::uint8_t>> const& pieces,
                                              std::uint64_t offset) const;
    std::expected<void, IoError> close();

private:
    int m_fd = -1;
};

// Feeds the file from byte `from` to its end into `digest`, read in blocks of
// READ_BACK_BLOCK bytes, and returns the finished digest text.
std::expected<std::string, IoError> finish_digest_from_file(vellaio::Path const& path, std::uint64_t from,
                                                           RunningDigest digest);

// Writes `bytes` into a new scratch file and renames it onto `dest`; on any
// failure the scratch file is deleted. A failure of the scratch file is the
// bare system error, a failed rename names the scratch path.
std::expected<void, vellaio::VellaIOError> place_file(vellaio::Path const& scratch, vellaio::Path const& dest,
                                                      std::span<std::uint8_t const> bytes);

// Deletes a file, ignoring any failure.
void remove_quietly(vellaio::Path const& path);

} // namespace korvel_net::download::detail
