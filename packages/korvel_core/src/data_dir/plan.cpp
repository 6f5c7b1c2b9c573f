#include "korvel_core/data_dir/layout.hpp"
#include "korvel_core/data_dir/neighbours.hpp"
#include "korvel_core/data_dir/relocate.hpp"
#include "korvel_core/data_dir/storage_report.hpp"
#include "korvel_core/state/state.hpp"

#include "internal.hpp"
#include "text.hpp"
#include "walk.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/metadata.hpp>

#include <fmt/format.h>

#include <sys/stat.h>

namespace korvel_core::relocate {

namespace {

namespace paths = korvel_common::paths;
namespace file = vellaio::file;

std::string shown(Path const& path) { return paths::display(path); }

} // namespace

// --- progress channel --------------------------------------------------------

namespace detail {

struct ProgressSlot {
    std::mutex mutex;
    std::optional<RelocationProgress> latest;
    std::vector<std::function<void(RelocationProgress)>> callbacks;
    std::atomic<std::size_t> receivers{0};
};

} // namespace detail

ProgressSender::ProgressSender() : m_slot(std::make_shared<detail::ProgressSlot>()) {}

bool ProgressSender::has_receivers() const { return m_slot->receivers.load() > 0; }

void ProgressSender::send(RelocationProgress value) const
{
    std::vector<std::function<void(RelocationProgress)>> callbacks;
    {
        std::lock_guard lock(m_slot->mutex);
        m_slot->latest = value;
        callbacks = m_slot->callbacks;
    }
    for (auto const& callback : callbacks)
        callback(value);
}

ProgressReceiver::ProgressReceiver(std::shared_ptr<detail::ProgressSlot> slot) : m_slot(std::move(slot))
{
    m_slot->receivers.fetch_add(1);
}

ProgressReceiver::ProgressReceiver(ProgressReceiver const& other) : ProgressReceiver(other.m_slot) {}

ProgressReceiver::~ProgressReceiver() { m_slot->receivers.fetch_sub(1); }

std::optional<RelocationProgress> ProgressReceiver::latest() const
{
    std::lock_guard lock(m_slot->mutex);
    return m_slot->latest;
}

void ProgressReceiver::on_value(std::function<void(RelocationProgress)> callback) const
{
    std::lock_guard lock(m_slot->mutex);
    m_slot->callbacks.push_back(std::move(callback));
}

std::pair<ProgressSender, ProgressReceiver> progress_channel()
{
    auto slot = std::make_shared<detail::ProgressSlot>();
    return {ProgressSender(slot), ProgressReceiver(slot)};
}

// --- checks --------------------------------------------------------------------

DataDirResult<Path> current_data_root(state::State const& state)
{
    auto const& root = state.folders().root;
    if (root.empty())
        return std::unexpected(
            DataDirError(fmt::format("Couldn't work out where your game data lives: {}", storage::DATA_DIR_UNAVAILABLE)));
    return root;
}

DataDirResult<void> ensure_idle(state::State const& state)
{
    auto const neighbours = storage::neighbours_of(state);
    if (neighbours.any_sync_running())
        return std::unexpected(DataDirError("Wait for the sync from the shared folder to finish first."));
    auto const open = neighbours.active_cluster_ids().size();
    if (open != 0)
        return std::unexpected(
            DataDirError(fmt::format("Close Minecraft first. {} instance{} still open.", open, open == 1 ? " is" : "s are")));
    return {};
}

DataDirResult<void> ensure_no_pending_move(state::State& state, Path const& from)
{
    auto const pending = state.settings().snapshot().data_dir;
    if (!pending || paths::components_equal(*pending, from))
        return {};
    return std::unexpected(
        DataDirError(fmt::format("A move to {} is already waiting. Restart Korvel to finish it.", shown(*pending))));
}

DataDirResult<Path> preflight(state::State& state)
{
    auto from = current_data_root(state);
    if (!from)
        return from;
    if (auto idle = ensure_idle(state); !idle)
        return std::unexpected(std::move(idle).error());
    if (auto pending = ensure_no_pending_move(state, *from); !pending)
        return std::unexpected(std::move(pending).error());
    return from;
}

bool migration_marker_present(Path const& folder)
{
    struct stat info{};
    return ::stat((folder / MIGRATION_MARKER).c_str(), &info) == 0;
}

std::vector<std::string> home_entries(Path const& home, Path const& folder)
{
    if (home.empty() || !paths::components_equal(home, folder))
        return {};
    return storage::home_entry_names();
}

std::vector<std::string> move_skip_list(Path const& home, Path const& database_path, Path const& from)
{
    std::vector<std::string> names;
    if (auto name = paths::file_name(database_path); name && storage::text::is_valid_utf8(*name)) {
        names.push_back(*name);
        for (auto const* suffix : {"-wal", "-shm", "-journal"})
            names.push_back(*name + suffix);
    }
    for (auto& entry : home_entries(home, from))
        names.push_back(std::move(entry));
    return names;
}

Task<DataDirResult<Inventory>> inventory(Path root, std::vector<std::string> skip)
{
    auto const root_text = shown(root);
    auto walk = [root = std::move(root), skip = std::move(skip)] { return storage::walk::inventory_blocking(root, skip); };
    auto walked = co_await korvel_common::run_blocking(std::move(walk));
    if (!walked)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't read {}: {}", root_text, walked.error().display()), walked.error()));
    if (!*walked) {
        auto const& unreadable = walked->error();
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't read {}: {}", shown(unreadable.folder), unreadable.error.display()), unreadable.error));
    }
    co_return std::move(**walked);
}

Task<std::optional<Leftovers>> leftovers(StatePtr state)
{
    auto const recorded = state->settings().snapshot().previous_data_dir;
    if (!recorded)
        co_return std::nullopt;
    if (auto root = current_data_root(*state); root && paths::components_equal(*root, *recorded))
        co_return std::nullopt;
    auto exists = co_await file::try_exists(*recorded);
    if (!exists || !*exists)
        co_return std::nullopt;
    storage::SeenFiles seen;
    auto const bytes = co_await storage::measure_dir(*recorded, seen);
    co_return Leftovers{*recorded, bytes};
}

Task<DataDirResult<RelocationPlan>> build_plan(Path from, Path to, std::optional<std::string> warning, StatePtr state,
                                               std::vector<std::string> ignore, VolumeFacts volumes)
{
    if (paths::components_equal(to, from))
        co_return std::unexpected(DataDirError("Your game data is already there."));
    if (paths::starts_with(to, from) || paths::starts_with(from, to))
        co_return std::unexpected(
            DataDirError(fmt::format("Pick a folder outside {} (one cannot hold the other).", shown(from))));
    if (migration_marker_present(to))
        co_return std::unexpected(DataDirError(
            fmt::format("{} holds a move that was interrupted. Delete that folder and try again.", shown(to))));
    if (auto old = co_await leftovers(state))
        co_return std::unexpected(
            DataDirError(fmt::format("Clear the {} still sitting in {} first. Korvel keeps track of one old folder at a time.",
                                     storage::format_size(old->bytes), shown(old->path))));
    auto empty = co_await settings::data_dir::is_effectively_empty(to, std::move(ignore));
    if (!empty)
        co_return std::unexpected(DataDirError(fmt::format("{} is not empty. Pick an empty folder.", shown(to))));

    auto const& folders = state->folders();
    auto skip = move_skip_list(folders.home, folders.database_path(), from);
    auto listed = co_await inventory(from, std::move(skip));
    if (!listed)
        co_return std::unexpected(std::move(listed).error());
    auto const bytes = listed->total_bytes;

    auto const free = settings::data_dir::free_space(to, volumes);
    if (free && static_cast<double>(bytes) * 1.05 > static_cast<double>(*free))
        co_return std::unexpected(DataDirError(fmt::format("{} needs {} and only {} is free there.", shown(to),
                                                           storage::format_size(bytes), storage::format_size(*free))));
    co_return RelocationPlan{std::move(from), std::move(to), bytes, free, std::move(warning)};
}

Task<DataDirResult<RelocationPlan>> plan_move(StatePtr state, Path picked, VolumeFacts volumes)
{
    auto from = preflight(*state);
    if (!from)
        co_return std::unexpected(std::move(from).error());
    auto target = co_await settings::data_dir::resolve_data_dir_target(std::move(picked));
    auto checked = co_await settings::data_dir::check_writable(target, volumes);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    std::vector<std::string> no_names;
    co_return co_await build_plan(std::move(*from), std::move(target), std::move(*checked), std::move(state),
                                  std::move(no_names), std::move(volumes));
}

Task<DataDirResult<RelocationPlan>> plan_move_home(StatePtr state, VolumeFacts volumes)
{
    auto from = preflight(*state);
    if (!from)
        co_return std::unexpected(std::move(from).error());
    auto home = state->folders().home;
    if (home.empty())
        co_return std::unexpected(DataDirError(
            fmt::format("Couldn't work out where Korvel keeps its settings: {}", storage::DATA_DIR_UNAVAILABLE)));
    if (paths::components_equal(home, *from))
        co_return std::unexpected(DataDirError("Your game data is already in the default folder."));
    auto ignore = home_entries(home, home);
    auto checked = co_await settings::data_dir::check_writable(home, volumes);
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    co_return co_await build_plan(std::move(*from), std::move(home), std::move(*checked), std::move(state),
                                  std::move(ignore), std::move(volumes));
}

// --- the start-up rule -----------------------------------------------------------

StartupDataRoot choose_data_root(Path const& home, std::optional<Path> const& data_dir)
{
    if (!data_dir)
        return StartupDataRoot{home, std::nullopt};
    if (migration_marker_present(*data_dir))
        return StartupDataRoot{home, *data_dir};
    return StartupDataRoot{*data_dir, std::nullopt};
}

std::optional<Path> apply_data_dir_setting(std::optional<Path> const& data_dir)
{
    if (!data_dir)
        return std::nullopt;
    if (migration_marker_present(*data_dir))
        return data_dir;
    storage::set_data_root(*data_dir);
    return std::nullopt;
}

void report_refused_data_root(Path const& refused)
{
    KORVEL_ERROR("korvel_core::relocate", "a move of the game data folder never finished; staying on the old folder",
                 {"path", shown(refused)});
}

} // namespace korvel_core::relocate
