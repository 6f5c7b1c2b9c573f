#pragma once

// Switching a cluster's file on or off: the row is rewritten with the name
// stripped of any ".disabled" suffix, packs that a group of clusters shares
// through one game folder are switched for the whole group, and the running
// game's folder is brought in line where that can be done now.

#include "korvel_db/codes.hpp"
#include "korvel_db/content/content_error.hpp"
#include "korvel_db/dao/artifact.hpp"
#include "korvel_db/dao/cluster.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::content {

using korvel_common::Task;

enum class LiveLinkOutcome : std::uint8_t {
    // Switching on: the file went into the live game folder now.
    LinkedNow = 0,
    // Switching on: the file goes in at the next launch.
    AtNextLaunch = 1,
    // Nothing was done live: content not placed live, no record of placed
    // files in the live folder, or the file was switched off.
    NotApplicable = 2,
};

struct SwitchResult {
    bool enabled = false;
    LiveLinkOutcome live = LiveLinkOutcome::NotApplicable;

    bool operator==(SwitchResult const&) const = default;
};

// What switching needs of the package store's link code: which content lives
// in a shared game folder, which clusters share it, and the live folder. The
// package store implements it and hands it in; the live operations never fail
// (what cannot be done now is left to the next launch).
class ContentLinks {
public:
    virtual ~ContentLinks() = default;

    // True for a resource or shader pack of a cluster whose packs live in the
    // shared game folder of its group.
    virtual Task<bool> is_global_content(dao::cluster::ClusterRow const& cluster, ContentType type) = 0;
    // The clusters sharing that folder with `cluster`, itself included.
    virtual Task<std::expected<std::vector<std::int64_t>, SqlError>> shared_group_cluster_ids(
        Pool const& pool, dao::cluster::ClusterRow const& cluster) = 0;
    virtual Task<LiveLinkOutcome> try_link_materialized(dao::cluster::ClusterRow const& cluster,
                                                        dao::artifact::ArtifactRow const& artifact,
                                                        std::string file_name) = 0;
    virtual Task<void> try_unlink_materialized(Pool const& pool, dao::cluster::ClusterRow const& cluster,
                                               ContentType type, std::string file_name) = 0;
};

// The name with every trailing ".disabled" removed ("a.jar.disabled.disabled" → "a.jar").
std::string_view base_file_name(std::string_view name);

// Switches the file to the opposite of its recorded state (0 → on, anything else → off).
Task<std::expected<SwitchResult, ContentError>> set_artifact_enabled(Pool const& pool, ContentLinks& links,
                                                                     std::int64_t cluster_id, std::string hash);

// Switches the file to `enabled`. Setting the state the row already has still
// rewrites the name and repeats the live step.
//
// The statements are not one transaction. When switching the rest of the
// group fails after the cluster's own row was switched, the result is
// GroupSwitchIncomplete naming the clusters on each side; on a switch-on the
// live folder still receives the file, so that no record says "on" for a file
// the game folder lacks, and on a switch-off the shared folder is left alone,
// since the other members still record the file as on. Calling
// `set_artifact_enabled_to` again with the same state completes the rest.
Task<std::expected<SwitchResult, ContentError>> set_artifact_enabled_to(Pool const& pool, ContentLinks& links,
                                                                        std::int64_t cluster_id, std::string hash,
                                                                        bool enabled);

} // namespace korvel_db::content
