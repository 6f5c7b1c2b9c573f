#pragma once

// The two tree walks of the data-folder code as plain blocking code: one
// blocking task walks the whole tree with an explicit stack of folders, so a
// data folder of a hundred thousand files costs one hand-over to the pool, not
// one per listing batch. Links are never followed.

#include "korvel_core/data_dir/relocate.hpp"

#include <vellaio/error.hpp>
#include <vellaio/file/metadata.hpp>

#include <expected>
#include <unordered_set>

namespace korvel_core::storage::walk {

using Path = std::filesystem::path;
using SeenFiles = std::unordered_set<vellaio::file::FileId>;

// A folder that could not be listed, with the listing's error.
struct UnreadableFolder {
    Path folder;
    vellaio::VellaIOError error;
};

// The inventory of a move: folders, regular files with their sizes, links.
// Names in `skip` are left out at the top level only. Any folder that cannot be
// opened for listing fails the whole walk; an entry that cannot be examined is
// left out, and a listing that breaks off is given up for that folder.
std::expected<relocate::Inventory, UnreadableFolder> inventory_blocking(Path const& root,
                                                                        std::vector<std::string> const& skip);

// The bytes under `root` as the storage accounting counts them: folders that
// cannot be listed and entries that cannot be read are passed over; an archive
// file (see is_archive_name) already in `seen` adds nothing.
std::uint64_t measure_blocking(Path const& root, SeenFiles& seen);

// The file-name test of the archive de-duplication, on a bare name.
bool is_archive_file_name(std::string_view name);

} // namespace korvel_core::storage::walk
