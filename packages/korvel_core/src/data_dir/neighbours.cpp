#include "korvel_core/data_dir/neighbours.hpp"

#include "korvel_core/data_dir/layout.hpp"
#include "korvel_core/state/state.hpp"

#include <korvel_db/dao/cluster.hpp>
#include <korvel_db/pool.hpp>
#include <vellaio/file/dir.hpp>

#include <algorithm>

namespace korvel_core::storage {

namespace {

namespace file = vellaio::file;

Task<CoreResult<std::vector<ClusterInfo>>> clusters_from_database(std::optional<korvel_db::Pool> pool)
{
    std::vector<ClusterInfo> clusters;
    if (!pool)
        co_return clusters;
    auto rows = co_await korvel_db::dao::cluster::list_clusters(*pool);
    if (!rows)
        co_return std::unexpected(
            CoreError::carrying(CoreError::Kind::SqlError, std::make_shared<korvel_db::SqlError>(std::move(rows).error())));
    for (auto& row : *rows) {
        // An unknown loader code counts as modded: its natives folder then
        // cannot be named, and the natives sweep lists nothing.
        auto const loader = korvel_common::game_loader_from_code(row.mc_loader).value_or(korvel_common::GameLoader::Forge);
        clusters.push_back(ClusterInfo{row.id, std::move(row.name), std::move(row.folder_name), std::move(row.mc_version),
                                       loader, std::move(row.mc_loader_version), false});
    }
    co_return clusters;
}

Task<CoreResult<std::vector<std::filesystem::path>>> shared_groups_on_disk(std::filesystem::path shared)
{
    auto opened = co_await file::read_dir(shared);
    // No shared folder yet: no sharing groups.
    if (!opened && opened.error().is_kind(korvel_common::IoErrorKind::NotFound))
        co_return std::vector<std::filesystem::path>{};
    if (!opened)
        co_return std::unexpected(CoreError(std::move(opened).error()));
    auto reader = std::move(*opened);
    std::vector<std::pair<std::string, std::filesystem::path>> groups;
    while (true) {
        auto next = co_await reader.next();
        if (!next)
            co_return std::unexpected(CoreError(vellaio::VellaIOError::path_io(std::move(next).error(), shared)));
        if (!*next)
            break;
        auto const& entry = **next;
        auto const name = entry.file_name().native();
        if (entry.kind() == file::FileKind::Directory && is_plain_name(name))
            groups.emplace_back(name, entry.path());
    }
    std::sort(groups.begin(), groups.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<std::filesystem::path> folders;
    for (auto& group : groups)
        folders.push_back(std::move(group.second));
    co_return folders;
}

} // namespace

DataDirNeighbours neighbours_of(state::State const& state)
{
    DataDirNeighbours given;
    if (auto registered = state.services().get<DataDirNeighbours>())
        given = *registered;
    if (!given.any_sync_running)
        given.any_sync_running = [] { return false; };
    if (!given.active_cluster_ids)
        given.active_cluster_ids = [] { return std::vector<std::int64_t>{}; };
    if (!given.list_clusters) {
        std::optional<korvel_db::Pool> pool;
        if (auto registered = state.services().get<korvel_db::Pool>())
            pool = *registered;
        given.list_clusters = [pool] { return clusters_from_database(pool); };
    }
    if (!given.list_shared_groups) {
        auto shared = Layout(state.folders().home, state.folders().root).shared_dir();
        given.list_shared_groups = [shared] { return shared_groups_on_disk(shared); };
    }
    if (!given.list_unreferenced_files)
        given.list_unreferenced_files = []() -> Task<CoreResult<std::vector<UnreferencedFile>>> {
            co_return std::vector<UnreferencedFile>{};
        };
    if (!given.loader_version_ids)
        given.loader_version_ids = [](std::vector<ClusterInfo> clusters) -> Task<std::vector<std::optional<std::string>>> {
            co_return std::vector<std::optional<std::string>>(clusters.size());
        };
    if (!given.unlink_cluster_logs)
        given.unlink_cluster_logs = [](std::filesystem::path) -> Task<void> { co_return; };
    return given;
}

} // namespace korvel_core::storage
