#pragma once

// Unpacking ZIP archives into a folder, from memory or from a file on disk.
// Every entry name goes through sanitize_path, so nothing lands outside the
// destination; no entry writes through a link; a file entry whose cleaned
// path ends at a folder (a Windows device name such as "aux.txt", or a name
// cleaned to nothing) is passed over. Every unpacking is bounded: the total
// written never passes the archive's declared sizes by more than one byte
// (a zip bomb is stopped there), and an archive that declares more than the
// destination has free is refused before anything is written.
//
// Nothing is cleaned up after a failure: what was written before it stays.

#include "vellaio/archive/indexed_zip.hpp"
#include "vellaio/archive/zip_reader.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellaio::archive {

// Maps an entry name to the relative output path text.
using NameMapping = std::function<std::string(std::string_view)>;

struct UnpackOptions {
    // Entries the filter rejects are passed over (absent: all are unpacked).
    NameFilter filter;
    // Absent: the output name is the entry name.
    NameMapping rename;
    // A ceiling on the total bytes written; absent, the sum of the entries'
    // declared sizes is the ceiling.
    std::optional<std::uint64_t> declared_size;
};

// Blocking: the entry-by-entry work, for code already on the blocking pool.
// Entries are handled one after another in central-directory order; a later
// entry of the same name replaces the earlier file.
Result<void> unpack_entries_blocking(ZipReader& reader, Path const& dest, UnpackOptions const& options);

// The same on the blocking pool.
Task<Result<void>> unpack_entries(ZipReader reader, Path dest, UnpackOptions options);

// Unpacks an archive held in memory (the bytes are taken over, not copied).
Task<Result<void>> unzip_bytes_filtered(Bytes bytes, Path dest_path, NameFilter filter);

// Unpacks a ZIP file from disk, in one blocking task. The filter and the
// mapping run on that task's thread, once per entry in central-directory
// order; an archive of many entries is then written by a few threads of the
// task's own, each reading the file through its own handle.
Task<Result<void>> extract_zip(Path zip_path, Path dest_path);
Task<Result<void>> extract_zip_filtered(Path zip_path, Path dest_path, NameFilter filter = {}, NameMapping mapping = {});

} // namespace vellaio::archive
