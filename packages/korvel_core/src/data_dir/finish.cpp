#include "korvel_core/data_dir/relocate.hpp"
#include "korvel_core/data_dir/storage_report.hpp"
#include "korvel_core/state/state.hpp"

#include "internal.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/dir.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_core::relocate {

namespace {

namespace paths = korvel_common::paths;
namespace file = vellaio::file;
using detail::TARGET;

std::string shown(Path const& path) { return paths::display(path); }

bool is_kept(std::vector<std::string> const& keep, std::string const& name)
{
    return std::find(keep.begin(), keep.end(), name) != keep.end();
}

// Removes every entry of `folder` not named in `keep`: folders (not links)
// with everything in them, anything else as itself. Failures are WARN events.
Task<vellaio::Result<void>> remove_entries_except(Path folder, std::vector<std::string> keep)
{
    auto opened = co_await file::read_dir(folder);
    if (!opened)
        co_return std::unexpected(std::move(opened).error());
    auto reader = std::move(*opened);
    while (true) {
        auto next = co_await reader.next();
        if (!next || !*next)
            co_return vellaio::Result<void>();
        auto const entry = std::move(**next);
        if (is_kept(keep, entry.file_name().native()))
            continue;
        vellaio::Result<void> removed;
        if (entry.kind() == file::FileKind::Directory)
            removed = co_await file::remove_dir_all(entry.path());
        else
            removed = co_await file::remove_file(entry.path());
        if (!removed)
            KORVEL_WARN(TARGET, "could not remove leftover", {"path", shown(entry.path())},
                        {"err", removed.error().display()});
    }
}

} // namespace

Task<void> clear_abandoned_folder(Path folder, std::vector<std::string> keep)
{
    vellaio::Result<void> removed;
    if (keep.empty())
        removed = co_await file::remove_dir_all(folder);
    else
        removed = co_await remove_entries_except(folder, std::move(keep));
    if (removed)
        KORVEL_INFO(TARGET, "cleared the abandoned folder", {"path", shown(folder)});
    else
        KORVEL_ERROR(TARGET, "could not clear the abandoned folder; delete it before trying again", {"path", shown(folder)},
                     {"err", removed.error().display()});
}

Task<DataDirResult<std::uint64_t>> discard_leftovers(StatePtr state)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "discard_leftovers");
    auto const recorded = state->settings().snapshot().previous_data_dir;
    if (!recorded)
        co_return std::uint64_t{0};
    auto root = current_data_root(*state);
    if (!root)
        co_return std::unexpected(std::move(root).error());
    if (paths::components_equal(*recorded, *root))
        co_return std::unexpected(DataDirError("That is the folder you are using now."));

    storage::SeenFiles seen;
    auto const bytes = co_await storage::measure_dir(*recorded, seen);
    auto keep = home_entries(state->folders().home, *recorded);
    if (keep.empty()) {
        auto removed = co_await file::remove_dir_all(*recorded);
        if (!removed)
            co_return std::unexpected(DataDirError::because(
                fmt::format("Couldn't remove {}: {}", shown(*recorded), removed.error().display()), removed.error()));
    } else {
        auto swept = co_await remove_entries_except(*recorded, std::move(keep));
        if (!swept)
            co_return std::unexpected(DataDirError::because(
                fmt::format("Couldn't read {}: {}", shown(*recorded), swept.error().display()), swept.error()));
    }

    state->settings().update([](settings::LauncherSettings& record) { record.previous_data_dir.reset(); });
    auto saved = co_await state->settings().save();
    if (!saved)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't save your settings: {}", saved.error().display()), saved.error()));
    co_return bytes;
}

} // namespace korvel_core::relocate
