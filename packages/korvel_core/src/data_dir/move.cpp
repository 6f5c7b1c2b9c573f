#include "korvel_core/data_dir/layout.hpp"
#include "korvel_core/data_dir/neighbours.hpp"
#include "korvel_core/data_dir/relocate.hpp"
#include "korvel_core/state/state.hpp"

#include "internal.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_platform/durability.hpp>
#include <korvel_platform/volumes.hpp>
#include <vellaio/file/copy.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/write.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_core::relocate {

namespace {

namespace paths = korvel_common::paths;
namespace file = vellaio::file;
using detail::reach_step;
using detail::TARGET;

// Progress is reported once more than this many bytes arrived since the last
// report (at least 32 MiB), so that many small files do not flood the GUI.
constexpr std::uint64_t PROGRESS_STEP_BYTES = 33'554'431;

std::atomic<bool> g_relocation_in_progress{false};

// Clears the flag on every way out of the move that set it, also when the
// move's task is dropped.
class InProgressFlag {
public:
    InProgressFlag() = default;
    InProgressFlag(InProgressFlag const&) = delete;
    InProgressFlag& operator=(InProgressFlag const&) = delete;
    ~InProgressFlag()
    {
        if (m_owned)
            g_relocation_in_progress.exchange(false);
    }
    // False when another move holds the flag.
    bool acquire()
    {
        m_owned = !g_relocation_in_progress.exchange(true);
        return m_owned;
    }

private:
    bool m_owned = false;
};

std::string shown(Path const& path) { return paths::display(path); }

// The names directly in `folder`, empty when it cannot be listed.
Task<std::vector<std::string>> top_level_names(Path folder)
{
    std::vector<std::string> names;
    auto opened = co_await file::read_dir(folder);
    if (!opened)
        co_return names;
    auto reader = std::move(*opened);
    while (true) {
        auto next = co_await reader.next();
        if (!next || !*next)
            co_return names;
        names.push_back((*next)->file_name().native());
    }
}

// A ledger entry joined to its folder piece by piece, or none when a piece is
// empty, "." or "..", or rooted: a ledger that arrived with an imported or
// shared cluster must not reach outside its game folder.
std::optional<Path> ledger_entry_path(Path const& folder, std::string_view entry)
{
    Path path = folder;
    std::size_t start = 0;
    while (true) {
        auto const end = entry.find('/', start);
        auto const piece = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!storage::is_plain_name(piece))
            return std::nullopt;
        path /= piece;
        if (end == std::string_view::npos)
            return path;
        start = end + 1;
    }
}

struct LedgerTarget {
    Path folder;
    std::string name;
};

} // namespace

bool relocation_in_progress() { return g_relocation_in_progress.load(); }

Task<void> clear_game_folder_links(StatePtr state)
{
    auto const neighbours = storage::neighbours_of(*state);
    storage::Layout const layout(state->folders().home, state->folders().root);

    std::vector<Path> shared;
    if (!state->folders().root.empty())
        shared.push_back(layout.legacy_game_dir());
    auto groups = co_await neighbours.list_shared_groups();
    if (groups)
        shared.insert(shared.end(), groups->begin(), groups->end());
    else
        KORVEL_WARN(TARGET, "could not list the custom shared folders", {"err", groups.error().display()});

    auto listed = co_await neighbours.list_clusters();
    std::vector<storage::ClusterInfo> clusters;
    if (listed)
        clusters = std::move(*listed);
    else
        KORVEL_WARN(TARGET, "could not list clusters; only clearing the shared folder", {"err", listed.error().display()});

    std::vector<LedgerTarget> targets;
    for (auto const& cluster : clusters) {
        // A folder name that is not one plain component resolves to no folder.
        if (!storage::is_plain_name(cluster.folder_name))
            continue;
        targets.push_back(LedgerTarget{layout.cluster_dir(cluster.folder_name), ".korvel-mods.json"});
        if (cluster.dedicated || layout.has_dedicated_directory(cluster.folder_name))
            targets.push_back(
                LedgerTarget{layout.cluster_game_dir(cluster.folder_name, cluster.dedicated), ".korvel-materialized.json"});
    }
    for (auto const& folder : shared) {
        targets.push_back(LedgerTarget{folder, ".korvel-materialized.json"});
        targets.push_back(LedgerTarget{folder, ".korvel-global.json"});
    }

    for (auto const& target : targets) {
        auto ledger = co_await detail::read_ledger(target.folder, target.name);
        if (!ledger)
            continue;
        for (auto const& entry : ledger->paths) {
            auto path = ledger_entry_path(target.folder, entry);
            if (!path) {
                KORVEL_WARN(TARGET, "ignoring a ledger entry that leaves its game folder",
                            {"path", shown(target.folder / target.name)}, {"entry", entry});
                continue;
            }
            auto removed = co_await detail::remove_link(*path);
            if (!removed)
                KORVEL_WARN(TARGET, "could not clear linked package", {"path", shown(*path)},
                            {"err", removed.error().display()});
        }
        (void)co_await file::remove_file(target.folder / target.name);
    }

    for (auto const& folder : shared)
        co_await neighbours.unlink_cluster_logs(folder);
}

Task<DataDirResult<std::uint64_t>> copy_tree(StatePtr state, Path from, Path to, Inventory inventory,
                                             ProgressSender progress)
{
    for (auto const& dir : inventory.dirs) {
        auto const destination = to / dir;
        if (auto created = co_await file::create_dir_all(destination); !created)
            co_return std::unexpected(DataDirError::because(
                fmt::format("Couldn't create {}: {}", shown(destination), created.error().display()), created.error()));
    }
    for (auto const& link : inventory.links)
        KORVEL_WARN(TARGET, "leaving a link behind; it points outside our tree", {"path", shown(link)});

    std::uint64_t copied = 0;
    std::uint64_t last_sent = 0;
    for (auto const& entry : inventory.files) {
        auto const destination = to / entry.path;
        if (auto parent = paths::parent(destination))
            (void)co_await file::create_dir_all(*parent);
        auto written = co_await file::copy(from / entry.path, destination);
        if (!written)
            co_return std::unexpected(DataDirError::because(
                fmt::format("Couldn't copy {}: {}", shown(entry.path), written.error().display()), written.error()));
        if (*written != entry.size)
            co_return std::unexpected(DataDirError(
                fmt::format("{} arrived short. Nothing was removed from the old folder.", shown(entry.path))));
        copied += *written;
        if (copied - last_sent > PROGRESS_STEP_BYTES) {
            last_sent = copied;
            if (progress.has_receivers())
                progress.send(RelocationProgress{copied, inventory.total_bytes});
        }
        reach_step("file_copied");
    }
    if (progress.has_receivers())
        progress.send(RelocationProgress{copied, std::max(inventory.total_bytes, copied)});
    if (copied != inventory.total_bytes)
        co_return std::unexpected(DataDirError(fmt::format("Only {} of {} arrived at {}.", storage::format_size(copied),
                                                           storage::format_size(inventory.total_bytes), shown(to))));
    reach_step("tree_copied");

    auto database = co_await copy_database(std::move(state), std::move(from), to);
    if (!database)
        co_return std::unexpected(std::move(database).error());
    reach_step("database_copied");
    co_return copied;
}

Task<DataDirResult<RelocationOutcome>> relocate(StatePtr state, Path from, Path to, ProgressSender progress)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "relocate", {"from", shown(from)}, {"to", shown(to)});

    if (auto idle = ensure_idle(*state); !idle)
        co_return std::unexpected(std::move(idle).error());
    auto root = current_data_root(*state);
    if (!root)
        co_return std::unexpected(std::move(root).error());
    if (!paths::components_equal(from, *root))
        co_return std::unexpected(DataDirError("The data folder changed since this move was planned."));
    if (auto pending = ensure_no_pending_move(*state, from); !pending)
        co_return std::unexpected(std::move(pending).error());

    InProgressFlag flag;
    if (!flag.acquire())
        co_return std::unexpected(DataDirError("Another move of the game data folder is already running."));

    // The plan checked the destination, but the move may start much later:
    // check again what keeps the copy sound before anything is touched.
    auto const home = state->folders().home;
    if (paths::components_equal(to, from))
        co_return std::unexpected(DataDirError("Your game data is already there."));
    if (paths::starts_with(to, from) || paths::starts_with(from, to))
        co_return std::unexpected(
            DataDirError(fmt::format("Pick a folder outside {} (one cannot hold the other).", shown(from))));
    if (migration_marker_present(to))
        co_return std::unexpected(DataDirError(
            fmt::format("{} holds a move that was interrupted. Delete that folder and try again.", shown(to))));
    auto empty = co_await settings::data_dir::is_effectively_empty(to, home_entries(home, to));
    if (!empty)
        co_return std::unexpected(DataDirError(fmt::format("{} is not empty. Pick an empty folder.", shown(to))));
    // What the destination held before (clutter, or the home entries when it
    // is the home folder) stays if the move has to be undone.
    auto keep = co_await top_level_names(to);

    co_await clear_game_folder_links(state);
    reach_step("links_cleared");

    auto skip = move_skip_list(home, state->folders().database_path(), from);
    auto listed = co_await inventory(from, std::move(skip));
    if (!listed)
        co_return std::unexpected(std::move(listed).error());
    auto const links_left = static_cast<std::uint64_t>(listed->links.size());
    reach_step("inventory_taken");

    if (auto created = co_await file::create_dir_all(to); !created)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't create {}: {}", shown(to), created.error().display()), created.error()));
    auto const marker = to / MIGRATION_MARKER;
    file::WriteContents nothing;
    if (auto written = co_await file::write(marker, std::move(nothing)); !written)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't write to {}: {}", shown(to), written.error().display()), written.error()));
    // The marker must be on disk before any copied byte can be.
    (void)korvel_platform::sync_directory(to);
    reach_step("marker_written");

    auto copied = co_await copy_tree(state, from, to, std::move(*listed), progress);
    if (!copied) {
        if (migration_marker_present(to))
            co_await clear_abandoned_folder(to, keep);
        else
            KORVEL_ERROR(TARGET, "leaving the destination alone; it is not carrying our marker", {"path", shown(to)});
        co_return std::unexpected(std::move(copied).error());
    }

    // Everything copied reaches the disk before the marker goes: once the
    // settings name the new folder, a power cut must not leave it half-written.
    (void)korvel_platform::volumes::flush_volume(to);
    if (auto removed = co_await file::remove_file(marker); !removed)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't finish the move at {}: {}", shown(to), removed.error().display()), removed.error()));
    (void)korvel_platform::sync_directory(to);
    reach_step("marker_removed");

    std::optional<Path> earlier_data_dir;
    std::optional<Path> earlier_previous;
    state->settings().update([&](settings::LauncherSettings& record) {
        earlier_data_dir = record.data_dir;
        earlier_previous = record.previous_data_dir;
        record.data_dir = to;
        record.previous_data_dir = from;
    });
    auto saved = co_await state->settings().save();
    if (!saved) {
        // Put the record back as it was, unless something changed the two
        // fields meanwhile: a later save must not name the folder removed below.
        state->settings().update([&](settings::LauncherSettings& record) {
            if (record.data_dir == std::optional<Path>(to) && record.previous_data_dir == std::optional<Path>(from)) {
                record.data_dir = earlier_data_dir;
                record.previous_data_dir = earlier_previous;
            }
        });
        co_await clear_abandoned_folder(to, keep);
        co_return std::unexpected(DataDirError::because(
            fmt::format("Everything was copied but your settings could not be saved: {}", saved.error().display()),
            saved.error()));
    }
    reach_step("settings_saved");

    KORVEL_INFO(TARGET, "the game data moved; a restart picks up the new folder", {"bytes", std::to_string(*copied)},
                {"path", shown(to)});
    co_return RelocationOutcome{std::move(to), *copied, links_left};
}

} // namespace korvel_core::relocate
