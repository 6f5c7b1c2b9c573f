#pragma once

// Moving the game data to another folder, across two runs of the launcher:
//
// 1. planning (`plan_move`, `plan_move_home`): the request is checked and
//    measured; nothing on disk changes;
// 2. moving (`relocate`): the data is copied while the launcher keeps running
//    from the old folder, then settings.json records `data_dir` (the new
//    folder) and `previous_data_dir` (the old one);
// 3. the next start adopts `data_dir` unless it carries the marker of an
//    unfinished copy (`choose_data_root`);
// 4. finishing (`discard_leftovers`): the old copy is removed on request.
//
// Crash safety: the marker ".korvel_migrating" sits in the destination from
// before the first byte is copied until everything is on disk; the settings
// name the new folder only after the marker is gone. A process that dies at
// any point leaves either the old folder in use and complete, or the move
// finished. Every failure is one finished sentence for the user.

#include "korvel_core/data_dir/choice.hpp"
#include "korvel_core/data_dir/error.hpp"

#include <korvel_common/runtime.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_core::state {
class State;
}

namespace korvel_core::relocate {

using Path = std::filesystem::path;
using korvel_common::Task;
using settings::data_dir::VolumeFacts;
using storage::DataDirError;
using storage::DataDirResult;
using StatePtr = std::shared_ptr<state::State>;

inline constexpr std::string_view MIGRATION_MARKER = ".korvel_migrating";

// The tree a move copies, every path relative to its root.
struct InventoryFile {
    Path path;
    std::uint64_t size = 0;
    bool operator==(InventoryFile const&) const = default;
};
struct Inventory {
    // Each folder after its parent.
    std::vector<Path> dirs;
    std::vector<InventoryFile> files;
    // Links of any kind; never followed, never copied.
    std::vector<Path> links;
    std::uint64_t total_bytes = 0;
};

// The old copy of a finished move that still exists.
struct Leftovers {
    Path path;
    std::uint64_t bytes = 0;
};

struct RelocationPlan {
    Path from;
    Path to;
    // Bytes of regular files to copy; the database is not counted.
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> free_bytes;
    std::optional<std::string> warning;
};

struct RelocationProgress {
    std::uint64_t copied = 0;
    std::uint64_t total = 0;
    bool operator==(RelocationProgress const&) const = default;
};

struct RelocationOutcome {
    Path to;
    std::uint64_t bytes = 0;
    // Links found in the source and not reproduced.
    std::uint64_t links_left = 0;
};

// A latest-value channel for the move's progress: one sender, any number of
// receivers, each of which sees only the newest value.
namespace detail {
struct ProgressSlot;
}

class ProgressReceiver;

class ProgressSender {
public:
    // A sender nobody listens to.
    ProgressSender();
    bool has_receivers() const;
    void send(RelocationProgress value) const;

private:
    friend std::pair<ProgressSender, ProgressReceiver> progress_channel();
    explicit ProgressSender(std::shared_ptr<detail::ProgressSlot> slot) : m_slot(std::move(slot)) {}
    std::shared_ptr<detail::ProgressSlot> m_slot;
};

class ProgressReceiver {
public:
    ProgressReceiver(ProgressReceiver const& other);
    ProgressReceiver& operator=(ProgressReceiver const&) = delete;
    ~ProgressReceiver();

    // The newest value, none before the first.
    std::optional<RelocationProgress> latest() const;
    // Called on the sender's thread with every value sent from now on (a
    // GUI wakes its view with it).
    void on_value(std::function<void(RelocationProgress)> callback) const;

private:
    friend std::pair<ProgressSender, ProgressReceiver> progress_channel();
    explicit ProgressReceiver(std::shared_ptr<detail::ProgressSlot> slot);
    std::shared_ptr<detail::ProgressSlot> m_slot;
};

std::pair<ProgressSender, ProgressReceiver> progress_channel();

// --- planning and checks ---------------------------------------------------

// The folder the launcher runs from, or "Couldn't work out where your game
// data lives: Could not resolve launcher data directory".
DataDirResult<Path> current_data_root(state::State const& state);
// Refuses while a sync from the shared folder runs, then while games are open.
DataDirResult<void> ensure_idle(state::State const& state);
// Refuses when the settings already name a `data_dir` other than `from`.
DataDirResult<void> ensure_no_pending_move(state::State& state, Path const& from);
DataDirResult<Path> preflight(state::State& state);

bool migration_marker_present(Path const& folder);
// The home entries when `folder` is the home folder, else none.
std::vector<std::string> home_entries(Path const& home, Path const& folder);
// The database file and its companions, then home_entries(from).
std::vector<std::string> move_skip_list(Path const& home, Path const& database_path, Path const& from);

// The tree under `root`; entries directly under it named in `skip` are left
// out. Fails with "Couldn't read {}: {}" when a folder cannot be listed.
Task<DataDirResult<Inventory>> inventory(Path root, std::vector<std::string> skip);

Task<std::optional<Leftovers>> leftovers(StatePtr state);

Task<DataDirResult<RelocationPlan>> build_plan(Path from, Path to, std::optional<std::string> warning, StatePtr state,
                                               std::vector<std::string> ignore, VolumeFacts volumes);
Task<DataDirResult<RelocationPlan>> plan_move(StatePtr state, Path picked, VolumeFacts volumes);
Task<DataDirResult<RelocationPlan>> plan_move_home(StatePtr state, VolumeFacts volumes);

// --- the start-up rule -----------------------------------------------------

struct StartupDataRoot {
    // The data root of this run.
    Path root;
    // The folder `data_dir` named but that carries the marker of an unfinished
    // move; it was not adopted.
    std::optional<Path> refused;
};

// `data_dir` becomes the data root unless it carries the marker; without it,
// or with the marker, the home folder stays the data root. The settings are
// left as they are.
StartupDataRoot choose_data_root(Path const& home, std::optional<Path> const& data_dir);
// The program entry's step: choose_data_root with the process-wide home
// folder, and set_data_root for an adopted folder. Runs before logging.
std::optional<Path> apply_data_dir_setting(std::optional<Path> const& data_dir);
// Once logging runs: the ERROR event "a move of the game data folder never
// finished; staying on the old folder" with the refused folder as `path`.
void report_refused_data_root(Path const& refused);

// --- the move ----------------------------------------------------------------

// Set while a move runs; the window-close handler reads it.
bool relocation_in_progress();

// Copies the data root `from` to `to` and records the move in the settings.
// A second move while one runs is refused ("Another move of the game data
// folder is already running."). When saving the settings fails, the two folder
// fields go back to what they were in memory too, so no later save records a
// folder that was removed.
Task<DataDirResult<RelocationOutcome>> relocate(StatePtr state, Path from, Path to, ProgressSender progress);

// Removes the package links and ledgers the package store placed in the game
// folders of the current data root. Never fails; problems are WARN events.
Task<void> clear_game_folder_links(StatePtr state);

// Reproduces the inventoried tree of `from` in `to`, then the database.
Task<DataDirResult<std::uint64_t>> copy_tree(StatePtr state, Path from, Path to, Inventory inventory,
                                             ProgressSender progress);

// A consistent copy of the live database in `to` (VACUUM INTO), with the Java
// paths inside from/metadata/java repointed to to/metadata/java.
Task<DataDirResult<void>> copy_database(StatePtr state, Path from, Path to);
// The text of root/metadata/java.
std::string java_metadata_dir(Path const& root);

// Removes the old copy recorded in `previous_data_dir` (the home entries stay
// when it is the home folder), clears the field and saves. The bytes it held.
Task<DataDirResult<std::uint64_t>> discard_leftovers(StatePtr state);

// Removes a destination a failed move was filling. Entries named in `keep`
// stay (what the folder held before the move); with `keep` empty the whole
// folder goes. Reports through the log only.
Task<void> clear_abandoned_folder(Path folder, std::vector<std::string> keep = {});

// Called with the name of each step of a move as it is reached; tests stop a
// move there. Names: "links_cleared", "inventory_taken", "marker_written",
// "file_copied" (after every file), "tree_copied", "database_copied",
// "marker_removed", "settings_saved".
using MoveStepHook = std::function<void(std::string_view step)>;
void set_move_step_hook(MoveStepHook hook);

} // namespace korvel_core::relocate
