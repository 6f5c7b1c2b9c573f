#pragma once

// Reading whole files: as bytes, as UTF-8 text, and gzip-compressed.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vellaio::file {

using Bytes = std::vector<std::uint8_t>;
using korvel_common::Task;

// What a bounded read holds in memory at most unless the caller says otherwise:
// enough for any document the launcher keeps, and far below what would
// exhaust the memory of a desktop.
inline constexpr std::uint64_t DEFAULT_READ_LIMIT = std::uint64_t{1} << 30;

// The whole content of a file. Fails with PathIOError naming `path`.
Task<Result<Bytes>> read(Path path);

// The same, refusing a file of more than `max_bytes` bytes (PathIOError with
// an invalid-data error) before the excess is held in memory.
Task<Result<Bytes>> read(Path path, std::uint64_t max_bytes);

// The whole content of a file as UTF-8 text; a byte-order mark is kept as
// U+FEFF and nothing is converted. Content that is not UTF-8 fails with
// "stream did not contain valid UTF-8".
Task<Result<std::string>> read_to_string(Path path);

// The decompressed content of the file's first gzip member; whatever follows
// that member is ignored. Every failure is an IOError naming no path. A member
// that inflates past `max_output` bytes fails with an invalid-data error
// instead of exhausting memory.
Task<Result<Bytes>> read_gz(Path path, std::uint64_t max_output = DEFAULT_READ_LIMIT);

} // namespace vellaio::file
