#pragma once

// Reading ZIP entries into memory, each with a fixed size limit, and listing
// entry names. The limits are read one byte past, so an entry that decodes too
// far is recognised without decoding the rest of it.

#include "vellaio/archive/indexed_zip.hpp"
#include "vellaio/archive/zip_reader.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellaio::archive {

// The largest entry try_read_zip_entry_bytes returns.
inline constexpr std::uint64_t ENTRY_BYTE_LIMIT = 67'108'864;
// The largest entry read_zip_file_entries keeps.
inline constexpr std::uint64_t ENTRY_BYTE_CAP = 16'777'216;

// The bytes of the first entry (central-directory order) named exactly
// `file_name`, folder entries included. FileNotFoundInZip when there is none;
// IOError "'{}' is over the {} byte limit" past ENTRY_BYTE_LIMIT.
Task<Result<Bytes>> try_read_zip_entry_bytes(ZipStream stream, std::string file_name);

using NamedEntry = std::pair<std::string, Bytes>;

// The file entries the filter accepts, as (name, bytes) in central-directory
// order, duplicates included. An entry over ENTRY_BYTE_CAP, declared or
// decoded, is passed over with a WARN event; a damaged accepted entry fails
// the call. The filter sees only file entries, each once, before any data is read.
Task<Result<std::vector<NamedEntry>>> read_zip_file_entries(Path zip_path, NameFilter filter);

// Every entry name in central-directory order, folder entries (with their
// trailing "/") and duplicates included; only the central directory is read.
Task<Result<std::vector<std::string>>> zip_entry_names(Path zip_path);

} // namespace vellaio::archive
