#include "korvel_core/state/maintenance.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <fmt/format.h>

#include <array>

namespace korvel_core::state {

namespace {

namespace asio = boost::asio;
using korvel_common::Task;

constexpr std::string_view TARGET = "korvel_core::state";

template<typename R>
Task<R> run_or_skip(StateStep<R> step, std::shared_ptr<State> state)
{
    if (!step) {
        if constexpr (std::is_void_v<R>)
            co_return;
        else
            co_return R{};
    }
    auto running = step(std::move(state));
    co_return co_await std::move(running);
}

// The void refreshes of step 8 as results, so that all four run as one group.
Task<CoreResult<void>> run_ignored(StateStep<void> step, std::shared_ptr<State> state)
{
    auto running = run_or_skip(step, std::move(state));
    co_await std::move(running);
    co_return CoreResult<void>{};
}

void log_failure(korvel_common::log::Level level, std::string_view message, CoreError const& error)
{
    auto const text = fmt::format("{}{}", message, error.display());
    if (korvel_common::log::gate_open(level))
        korvel_common::log::emit(level, TARGET, text);
}

} // namespace

Task<void> run_startup_maintenance(std::shared_ptr<State> state, MaintenanceSteps steps)
{
    using Level = korvel_common::log::Level;
    auto const folders = state->folders();

    // 1: scratch files that atomic writes left in the Java folder.
    if (steps.sweep_temp_files) {
        auto sweeping = steps.sweep_temp_files(folders.java_dir());
        auto swept = co_await std::move(sweeping);
        if (!swept)
            log_failure(Level::Warn, "java scratch file sweep failed: ", swept.error());
    }

    // 2, 3.
    auto unpacked = migration::launchers::archive::sweep_stale_unpacked(folders.import_dir(), steps.now);
    co_await std::move(unpacked);
    if (steps.cluster_folder_name) {
        auto trash = sweep_trash(folders, steps.cluster_folder_name);
        co_await std::move(trash);
    }

    // 4: an error counts as "nothing rebuilt"; it only skips step 13.
    bool reconstructed = false;
    {
        auto recovering = run_or_skip(steps.reconstruct_from_disk, state);
        auto recovered = co_await std::move(recovering);
        if (recovered)
            reconstructed = *recovered;
        else
            log_failure(Level::Error, "disk recovery failed: ", recovered.error());
    }

    // 5, 6, 7.
    std::array<StateStep<void> const*, 3> const repairs{&steps.recover_sessions, &steps.split_dedicated_cluster_packs,
                                                        &steps.resume_unfinished_searches};
    for (auto const* step : repairs) {
        auto running = run_or_skip(*step, state);
        co_await std::move(running);
    }

    // 8: the four refreshes run together; the task waits for all of them.
    {
        using namespace asio::experimental::awaitable_operators;
        auto versions = run_or_skip(steps.sync_versions, state);
        auto bundles = run_or_skip(steps.sync_bundles, state);
        auto bad_mods = run_ignored(steps.fetch_bad_mods, state);
        auto bad_modpacks = run_ignored(steps.fetch_bad_modpacks, state);
        auto group = std::move(versions) && std::move(bundles) && std::move(bad_mods) && std::move(bad_modpacks);
        auto [versions_synced, bundles_synced, mods_done, modpacks_done] =
            co_await korvel_common::on_strand(std::move(group));

        // 9, 10, 11: the new versions are recorded even after a failed refresh.
        if (!versions_synced)
            log_failure(Level::Error, "versions manifest sync failed: ", versions_synced.error());
        auto recording = run_or_skip(steps.record_new_versions, state);
        auto recorded = co_await std::move(recording);
        if (!recorded)
            log_failure(Level::Warn, "could not record new versions for migration: ", recorded.error());
        if (!bundles_synced)
            log_failure(Level::Error, "bundle catalog sync failed: ", bundles_synced.error());
    }

    // 12: not watched.
    if (steps.spawn_version_art_prefetch)
        steps.spawn_version_art_prefetch(state);

    // 13.
    if (reconstructed) {
        auto restoring = run_or_skip(steps.restore_bundle_tracking, state);
        auto restored = co_await std::move(restoring);
        if (!restored)
            log_failure(Level::Warn, "bundle tracking restore failed: ", restored.error());
    }

    // 14, 15, 16, and the notices that let the interface reload.
    {
        auto migrating = run_or_skip(steps.apply_remote_migrations, state);
        auto migrated = co_await std::move(migrating);
        if (!migrated)
            log_failure(Level::Error, "cluster migrations failed: ", migrated.error());
    }
    {
        auto provisioning = run_or_skip(steps.ensure_from_versions, state);
        auto provisioned = co_await std::move(provisioning);
        if (provisioned)
            state->bus().emit_data_changed(korvel_events::DataChanged::Clusters);
        else
            log_failure(Level::Error, "versions cluster provisioning failed: ", provisioned.error());
    }
    {
        auto collecting = run_or_skip(steps.collect_unused_artifacts, state);
        auto collected = co_await std::move(collecting);
        if (!collected)
            log_failure(Level::Warn, "package cache cleanup failed: ", collected.error());
    }
    state->bus().emit_data_changed(korvel_events::DataChanged::StartupMaintenance);
}

void start_background_tasks(std::shared_ptr<State> state, korvel_common::asio::any_io_executor executor,
                            StateStep<void> refresh_signatures, MaintenanceSteps steps)
{
    auto refresh = run_or_skip(refresh_signatures, state);
    asio::co_spawn(executor, std::move(refresh), asio::detached);
    auto maintenance = run_startup_maintenance(std::move(state), std::move(steps));
    asio::co_spawn(executor, std::move(maintenance), asio::detached);
}

} // namespace korvel_core::state
