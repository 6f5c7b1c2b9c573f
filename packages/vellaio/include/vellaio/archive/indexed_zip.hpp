#pragma once

// A ZIP file opened with an index from entry name to entry, restricted to the
// names a caller's filter accepts, for reading any indexed entry by name.

#include "vellaio/archive/zip_reader.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vellaio::archive {

// A predicate over an entry name (UTF-8 text); true keeps the entry.
using NameFilter = std::function<bool(std::string_view)>;

// The largest entry content read_entry returns, in bytes.
inline constexpr std::uint64_t INDEXED_ENTRY_LIMIT = 1'073'741'824;

// An opened archive with its name index. `names` holds the file entries (not
// folder entries) the filter accepted; of two entries with the same name it
// points to the later one in central-directory order.
class IndexedZip {
public:
    IndexedZip(ZipReader reader, std::unordered_map<std::string, std::size_t> names);
    // An empty archive with no entries.
    IndexedZip();

    std::unordered_map<std::string, std::size_t> const& names() const { return m_names; }
    std::vector<ZipEntry> const& entries() const;

    // The entry's bytes, at most INDEXED_ENTRY_LIMIT. FileNotFoundInZip when
    // `name` is not indexed; IOError when the entry declares or decodes past
    // the limit or its data is damaged; AsyncZipError when its data cannot be
    // opened. A failed read leaves the archive usable for the next one.
    Task<Result<Bytes>> read_entry(std::string name);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unordered_map<std::string, std::size_t> m_names;
};

// Opens a ZIP file and indexes the names `filter` accepts; the filter is
// called at most once per entry, in central-directory order, on the calling
// task, before any entry data is read.
Task<Result<IndexedZip>> open(Path zip_path, NameFilter filter);
// Indexes every file entry.
Task<Result<IndexedZip>> open(Path zip_path);

// The uncompressed size the central directory declares for an indexed entry.
std::optional<std::uint64_t> declared_size(IndexedZip const& archive, std::string_view name);

} // namespace vellaio::archive
