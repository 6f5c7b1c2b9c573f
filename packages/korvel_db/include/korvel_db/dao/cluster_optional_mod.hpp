#pragma once

// Record access to `cluster_optional_mods`, the optional-mod queue: optional
// mods a bundle offered to a cluster that the user has not answered yet.
// One offer per (cluster, package).

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::cluster_optional_mod {

using korvel_common::Task;

// `seen_status` 0 for a queued offer, 1 once the user saw it and skipped it.
struct OptionalModOffer {
    std::int64_t id = 0;
    std::int64_t cluster_id = 0;
    std::string bundle_name;
    std::string package_id;
    std::string bundle_version_id;
    std::int64_t seen_status = 0;
    std::string queued_at;

    static std::expected<OptionalModOffer, SqlError> from_row(RowView const& row);
    bool operator==(OptionalModOffer const&) const = default;
};

// Oldest offer first; offers of the same second in queueing order.
Task<std::expected<std::vector<OptionalModOffer>, SqlError>> list_queued(Pool const& pool, std::int64_t cluster_id);

// Queues an offer. A package already queued for the cluster only takes the
// new bundle name and version: it keeps its id, its queueing time and its
// skipped mark, so a skipped offer is not put to the user again.
Task<std::expected<void, SqlError>> queue_offer(Pool const& pool, std::int64_t cluster_id, std::string bundle_name,
                                                std::string package_id, std::string bundle_version_id);

// Marks the cluster's offers of these packages as seen and skipped. Rows changed.
Task<std::expected<std::int64_t, SqlError>> mark_skipped(Pool const& pool, std::int64_t cluster_id,
                                                         std::vector<std::string> package_ids);

// Removes the cluster's offers of these packages, all or none, in one
// transaction of its own; a package not queued is no error. An empty list
// succeeds at once without taking a connection.
Task<std::expected<void, SqlError>> dequeue(Pool const& pool, std::int64_t cluster_id,
                                            std::vector<std::string> package_ids);

} // namespace korvel_db::dao::cluster_optional_mod
