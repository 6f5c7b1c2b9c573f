#pragma once

// The state behind a DirectoryReader: an open DIR stream and the entries read
// ahead. Touched by one blocking task at a time.

#include "vellaio/file/dir.hpp"

#include <dirent.h>
#include <deque>
#include <variant>

namespace vellaio::file::detail {

struct DirectoryListing {
    using Item = std::variant<DirectoryEntry, IoError>;

    explicit DirectoryListing(Path root_path) : root(std::move(root_path)) {}
    ~DirectoryListing() { close(); }
    DirectoryListing(DirectoryListing const&) = delete;
    DirectoryListing& operator=(DirectoryListing const&) = delete;

    void close();
    // Reads up to BATCH_SIZE entries into the queue (blocking). At the end of
    // the listing, or on a failure (queued as the last item), the stream closes.
    void read_batch();

    Path root;
    DIR* stream = nullptr;
    std::deque<Item> queue;
};

// Opens the listing of a folder (blocking) and reads its first batch.
std::expected<std::shared_ptr<DirectoryListing>, IoError> open_directory_listing(Path const& path);

} // namespace vellaio::file::detail
