#pragma once

// The start-up maintenance task: runs once per process right after the core
// state is built. It clears what earlier runs left behind, repairs state an
// interrupted run left half-done, refreshes the remote catalogues and brings
// the clusters and the package store up to date with them. No failure ends
// it: every step handles and logs its own.
//
// The steps that belong to other subsystems join through MaintenanceSteps; a
// step left empty is a subsystem not in this build and is passed over.

#include "korvel_core/error.hpp"
#include "korvel_core/migration/stale_unpacked.hpp"
#include "korvel_core/state/state.hpp"
#include "korvel_core/state/trash_sweep.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <functional>
#include <memory>

namespace korvel_core::state {

template<typename R>
using StateStep = std::function<korvel_common::Task<R>(std::shared_ptr<State>)>;

struct MaintenanceSteps {
    // 1: removes stale scratch files of atomic writes from a folder.
    std::function<korvel_common::Task<CoreResult<void>>(std::filesystem::path)> sweep_temp_files;
    // 3: the folder name of a cluster by id, for the trash sweep.
    ClusterFolderLookup cluster_folder_name;
    // 4: true when the database was found reset and rebuilt from the disk.
    StateStep<CoreResult<bool>> reconstruct_from_disk;
    // 5, 6, 7: report their own failures.
    StateStep<void> recover_sessions;
    StateStep<void> split_dedicated_cluster_packs;
    StateStep<void> resume_unfinished_searches;
    // 8: four refreshes that run together.
    StateStep<CoreResult<void>> sync_versions;
    StateStep<CoreResult<void>> sync_bundles;
    StateStep<void> fetch_bad_mods;
    StateStep<void> fetch_bad_modpacks;
    // 10, 12, 13.
    StateStep<CoreResult<void>> record_new_versions;
    std::function<void(std::shared_ptr<State>)> spawn_version_art_prefetch;
    StateStep<CoreResult<void>> restore_bundle_tracking;
    // 14, 15, 16.
    StateStep<CoreResult<void>> apply_remote_migrations;
    StateStep<CoreResult<void>> ensure_from_versions;
    StateStep<CoreResult<void>> collect_unused_artifacts;
    // The clock of the age checks.
    migration::launchers::archive::Clock now = [] { return std::chrono::system_clock::now(); };
};

korvel_common::Task<void> run_startup_maintenance(std::shared_ptr<State> state, MaintenanceSteps steps);

// Starts the crash-signature refresh, then the maintenance task, each with its
// own handle to the state, and lets go of both: nobody waits for them.
void start_background_tasks(std::shared_ptr<State> state, korvel_common::asio::any_io_executor executor,
                            StateStep<void> refresh_signatures, MaintenanceSteps steps);

} // namespace korvel_core::state
