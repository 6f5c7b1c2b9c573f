#pragma once

// Directory listing, creation and removal.

#include <expected>

#include "vellaio/error.hpp"
#include "vellaio/file/metadata.hpp"

#include <korvel_common/result.hpp>
#include <korvel_common/runtime.hpp>

#include <memory>
#include <optional>

namespace vellaio::file {

using korvel_common::Task;

class DirectoryReader;

namespace detail {
struct DirectoryListing;
std::expected<DirectoryReader, IoError> open_directory_reader(Path const& path);
} // namespace detail

// One entry of a listing. Its kind and metadata describe the entry itself (a
// link is a link, never what it leads to) and were fixed when its batch was
// read; asking for them makes no system call.
class DirectoryEntry {
public:
    DirectoryEntry(Path path, FileMetadata metadata) : m_path(std::move(path)), m_metadata(metadata) {}

    // The listed folder's path as given, joined with the entry's name.
    Path const& path() const { return m_path; }
    // The entry's own name, never "." or "..".
    Path file_name() const { return m_path.filename(); }
    FileKind kind() const { return m_metadata.kind; }
    FileMetadata const& metadata() const { return m_metadata; }

private:
    Path m_path;
    FileMetadata m_metadata;
};

// An open listing of one folder, read ahead in batches of up to 32 entries on
// the blocking pool. Used by one task at a time; dropping it closes the listing.
class DirectoryReader {
public:
    // The largest batch one blocking task reads.
    static constexpr std::size_t BATCH_SIZE = 32;

    // A reader over nothing: it yields no entry.
    DirectoryReader() = default;
    DirectoryReader(DirectoryReader&&) noexcept = default;
    DirectoryReader& operator=(DirectoryReader&&) noexcept = default;
    ~DirectoryReader();

    // The next entry in the system's order; none once the listing has ended. A
    // read failure is a plain I/O error (the caller names the folder if it
    // wants to) and ends the listing.
    Task<std::expected<std::optional<DirectoryEntry>, IoError>> next();

private:
    friend std::expected<DirectoryReader, IoError> detail::open_directory_reader(Path const& path);
    explicit DirectoryReader(std::shared_ptr<detail::DirectoryListing> listing) : m_listing(std::move(listing)) {}

    // Shared with a batch task still running on the pool when the reader is dropped.
    std::shared_ptr<detail::DirectoryListing> m_listing;
};

// Opens a folder for listing (following a link given as the path) and reads
// its first batch. An empty path fails as "not found" without a system call.
Task<Result<DirectoryReader>> read_dir(Path path);

// Creates the folder and every missing ancestor; an existing folder is success.
Task<Result<void>> create_dir_all(Path path);

// Removes one empty folder. A folder link is removed as itself; its target stays.
Task<Result<void>> remove_dir(Path path);

// Removes the folder and everything in it. Links inside are removed as
// themselves and never followed; a folder link given as `path` is removed
// alone. Read-only entries go too. A missing folder is an error, and a failure
// part-way leaves the rest of the tree in place.
Task<Result<void>> remove_dir_all(Path path);

// Removes one file or link (never what a link points to). A missing file is an
// error; a folder is refused.
Task<Result<void>> remove_file(Path path);

} // namespace vellaio::file
