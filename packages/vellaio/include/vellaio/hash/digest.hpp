#pragma once

// File and buffer digests as lower-case hexadecimal text: the SHA-1 text of a
// file is the launcher's identity key for stored, downloaded and linked files.
// The file operations stream the file through one buffer sized to it (1 byte
// to 256 KiB) on the blocking pool, so hashing never occupies a worker thread.

#include <expected> // before error.hpp, which uses std::expected without including it

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace vellaio::hash {

using korvel_common::Task;

// The largest read buffer a file digest uses.
inline constexpr std::size_t MAX_READ_BUFFER = 262'144;

enum class Algorithm : std::uint8_t { Sha1, Sha512 };

// The SHA-1 and SHA-512 texts of one reading of a file, in that order.
using Sha1Sha512 = std::pair<std::string, std::string>;

// Two lower-case hexadecimal digits per byte, high nibble first, no separators.
std::string to_hex(std::span<std::uint8_t const> bytes);

// The SHA-1 of a buffer as 40 hexadecimal characters.
std::string sha1_hex(std::span<std::uint8_t const> bytes);
std::string sha1_hex(std::string_view bytes);

// The read-buffer length for a file of `size` bytes (none when unknown).
std::size_t read_buffer_length(std::optional<std::uint64_t> size);

// Blocking: the digest of a file's exact bytes, read until a read returns 0.
// Meant for a blocking-pool thread only. Fails with PathIOError naming `path`
// when the file cannot be opened or a read fails; no partial digest is returned.
Result<std::string> digest_file(Path const& path, Algorithm algorithm);
Result<Sha1Sha512> digest_file_pair(Path const& path);
Result<std::string> sha1_file_blocking(Path const& path);

// The same on the blocking pool. A task that fails to finish gives IOError
// ("background task failed").
Task<Result<std::string>> sha1_file(Path path);
Task<Result<std::string>> sha512_file(Path path);
Task<Result<Sha1Sha512>> sha1_sha512_file(Path path);

} // namespace vellaio::hash
