#include "korvel_db/content/switch_enabled.hpp"

#include "korvel_db/dao/cluster_artifact.hpp"
#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace korvel_db::content {

namespace {

constexpr std::string_view TARGET = "korvel_content::packages::store";
constexpr std::string_view DISABLED_SUFFIX = ".disabled";

using dao::cluster::ClusterRow;

// Ends a switch of shared content whose group step failed after the cluster's
// own row was switched. A switch-on still puts the file into the live folder,
// so that the cluster's "on" is true on disk; a switch-off leaves the shared
// folder alone, because the other members still record the file as on.
Task<ContentError> group_switch_failed(ContentLinks& links, ClusterRow const& cluster,
                                       dao::artifact::ArtifactRow const& artifact, std::string base_name,
                                       bool enabled, SqlError error,
                                       std::optional<std::vector<std::int64_t>> group)
{
    if (enabled)
        co_await links.try_link_materialized(cluster, artifact, std::move(base_name));
    std::optional<std::vector<std::int64_t>> not_switched;
    if (group) {
        not_switched.emplace();
        for (auto id : *group) {
            if (id != cluster.id)
                not_switched->push_back(id);
        }
    }
    ContentError::GroupSwitchIncomplete incomplete{std::move(error), artifact.hash, enabled, {cluster.id},
                                                   std::move(not_switched)};
    co_return ContentError::group_switch_incomplete(std::move(incomplete));
}

Task<std::expected<SwitchResult, ContentError>> update_artifact_enabled(Pool const& pool, ContentLinks& links,
                                                                        std::int64_t cluster_id, std::string hash,
                                                                        std::optional<bool> wanted)
{
    auto cluster_row = co_await dao::cluster::get_cluster(pool, cluster_id);
    if (!cluster_row)
        co_return std::unexpected(ContentError(std::move(cluster_row).error()));
    if (!*cluster_row)
        co_return std::unexpected(ContentError::cluster_not_found(cluster_id));
    auto const& cluster = **cluster_row;

    auto artifact_row = co_await dao::artifact::get_artifact(pool, hash);
    if (!artifact_row)
        co_return std::unexpected(ContentError(std::move(artifact_row).error()));
    if (!*artifact_row)
        co_return std::unexpected(ContentError::artifact_missing(hash));
    auto const& artifact = **artifact_row;

    auto link_row = co_await dao::artifact::get_cluster_artifact(pool, cluster_id, hash);
    if (!link_row)
        co_return std::unexpected(ContentError(std::move(link_row).error()));
    if (!*link_row)
        co_return std::unexpected(ContentError::artifact_missing(hash));
    std::string const old_name = (*link_row)->cluster_file_name;
    auto const old_enabled = (*link_row)->enabled;

    auto type = content_type_from_code(artifact.content_type);
    if (!type)
        co_return std::unexpected(ContentError::invalid_data(fmt::format("unknown content type {}", artifact.content_type)));

    bool const enabled = wanted.value_or(old_enabled == 0);
    std::string const base_name(base_file_name(old_name));

    auto updated = co_await dao::artifact::update_cluster_artifact_link(pool, base_name, enabled, cluster_id, hash);
    if (!updated)
        co_return std::unexpected(ContentError(std::move(updated).error()));

    if (co_await links.is_global_content(cluster, *type)) {
        auto group = co_await links.shared_group_cluster_ids(pool, cluster);
        if (!group) {
            auto failure = co_await group_switch_failed(links, cluster, artifact, base_name, enabled,
                                                        std::move(group).error(), std::nullopt);
            co_return std::unexpected(std::move(failure));
        }
        auto switched = co_await dao::artifact::set_enabled_in_clusters(pool, enabled, hash, *group);
        if (!switched) {
            auto failure = co_await group_switch_failed(links, cluster, artifact, base_name, enabled,
                                                        std::move(switched).error(), std::move(*group));
            co_return std::unexpected(std::move(failure));
        }
    }

    if (enabled) {
        auto live = co_await links.try_link_materialized(cluster, artifact, base_name);
        co_return SwitchResult{true, live};
    }
    co_await links.try_unlink_materialized(pool, cluster, *type, old_name);
    if (base_name != old_name)
        co_await links.try_unlink_materialized(pool, cluster, *type, base_name);
    co_return SwitchResult{false, LiveLinkOutcome::NotApplicable};
}

} // namespace

std::string_view base_file_name(std::string_view name)
{
    // A name that is nothing but the suffix keeps it: an empty name would
    // stand for the content folder itself.
    while (name.ends_with(DISABLED_SUFFIX) && name.size() > DISABLED_SUFFIX.size())
        name.remove_suffix(DISABLED_SUFFIX.size());
    return name;
}

Task<std::expected<SwitchResult, ContentError>> set_artifact_enabled(Pool const& pool, ContentLinks& links,
                                                                     std::int64_t cluster_id, std::string hash)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "set_artifact_enabled",
                {"cluster_id", std::to_string(cluster_id)}, {"hash", hash});
    co_return co_await update_artifact_enabled(pool, links, cluster_id, std::move(hash), std::nullopt);
}

Task<std::expected<SwitchResult, ContentError>> set_artifact_enabled_to(Pool const& pool, ContentLinks& links,
                                                                        std::int64_t cluster_id, std::string hash,
                                                                        bool enabled)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "set_artifact_enabled_to",
                {"cluster_id", std::to_string(cluster_id)}, {"hash", hash}, {"enabled", enabled ? "true" : "false"});
    co_return co_await update_artifact_enabled(pool, links, cluster_id, std::move(hash), enabled);
}

} // namespace korvel_db::content
