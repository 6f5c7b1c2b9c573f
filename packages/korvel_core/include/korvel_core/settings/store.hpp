#pragma once

// The settings store: moves LauncherSettings between memory and settings.json
// in the launcher's home folder. The file lives in the home folder, not in the
// data folder that its `data_dir` can point elsewhere.
//
// One SettingsStore owns the record of the running core. Its lock is short and
// never held across a file operation. Saves are serialised: each save writes
// the record as it stands when the save gets its turn, so a save can never
// put an older record over a newer one.

#include "korvel_core/error.hpp"
#include "korvel_core/settings/document.hpp"
#include "korvel_core/settings/settings.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_events/bus.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace korvel_core::settings {

using Path = std::filesystem::path;

inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr std::string_view SETTINGS_CORRUPT_FILE = "settings.json.corrupt";

struct LoadOutcome {
    LauncherSettings settings;
    // The warnings the load logged, kept for a load made before logging exists.
    Warnings warnings;
    // Where a file that did not parse was set aside.
    std::optional<Path> set_aside;
};

// Reads settings.json; never fails. A file that cannot be read at all gives the
// defaults and (with a bus) the notice "Settings" / "Failed to load settings";
// a file that does not parse is set aside as settings.json.corrupt. Blocking:
// the program entry runs it before the logger and the runtime exist.
LoadOutcome load_settings_blocking(Path const& home, korvel_events::EventBus const* bus);

// Logs the warnings of a load made before logging existed.
void report_early_load(LoadOutcome const& outcome);

// The same load on the blocking pool.
korvel_common::Task<LoadOutcome> load_settings(Path home, std::optional<korvel_events::EventBus> bus);

// Writes the record atomically (scratch file beside it, synced, renamed over
// it) with mode 0600: the file holds personal API tokens. The old file stays
// complete when anything fails. Blocking.
CoreResult<void> write_settings_file(Path const& home, LauncherSettings const& settings);

class SettingsStore {
public:
    SettingsStore(Path home, LauncherSettings initial);

    Path const& home() const { return m_home; }
    Path settings_path() const { return m_home / SETTINGS_FILE; }

    // A copy of the current record.
    LauncherSettings snapshot() const;
    // Changes the record in memory under the write lock; save() writes it.
    template<typename F>
    void update(F&& change)
    {
        std::unique_lock lock(m_record_mutex);
        change(m_record);
    }

    // Writes the current record. Saves run one at a time; the record is copied
    // when the save gets its turn, so the file always ends with the newest.
    korvel_common::Task<CoreResult<void>> save();

    // A record edited elsewhere (the GUI's copy) becomes the core's record and
    // is saved. The data-folder fields belong to the core's data-folder move
    // and are kept from the core's record: a stale copy never undoes a move.
    korvel_common::Task<CoreResult<void>> replace_and_save(LauncherSettings edited);

    // The new global profile replaces the record's; the change stays in memory
    // even when the save fails, so a later save writes it.
    korvel_common::Task<CoreResult<void>> save_global_profile(GameSettingsProfile profile);

private:
    CoreResult<void> save_blocking();

    Path m_home;
    mutable std::shared_mutex m_record_mutex;
    LauncherSettings m_record;
    // Held across the write of one save; never taken with the record lock
    // held, so readers are never blocked by a slow disk.
    std::mutex m_save_mutex;
};

} // namespace korvel_core::settings
