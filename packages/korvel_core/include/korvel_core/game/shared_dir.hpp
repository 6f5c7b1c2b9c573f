#pragma once

// Which file names of one content folder of the shared game folder the
// launcher accounts for. The set holds the cluster's linked artifact names
// first; the materialised manifest then adds the paths it lists inside the
// folder.

#include <string>
#include <string_view>
#include <unordered_set>

namespace korvel_core::game::shared_dir {

using NameSet = std::unordered_set<std::string>;

// Adds what follows "<folder>/" in `path` when `path` begins with exactly that
// (byte for byte: letter case counts and only "/" separates). The remainder may
// be empty or hold further "/".
void add_path_under_folder(NameSet& names, std::string_view path, std::string_view folder);

// Does the above for every manifest entry (anything with a text `path`), in order.
template<typename Entries>
void add_manifest_paths_under_folder(NameSet& names, Entries const& entries, std::string_view folder)
{
    for (auto const& entry : entries)
        add_path_under_folder(names, entry.path, folder);
}

} // namespace korvel_core::game::shared_dir
