#include "korvel_db/dao/cluster_optional_mod.hpp"

#include "korvel_db/pool.hpp"

#include <nlohmann/json.hpp>

namespace korvel_db::dao::cluster_optional_mod {

namespace {

constexpr std::string_view LIST_QUEUED =
    "\n\t\tSELECT id, cluster_id, bundle_name, package_id, bundle_version_id,\n"
    "\t\t\tseen_status, queued_at\n"
    "\t\tFROM cluster_optional_mods\n"
    "\t\tWHERE cluster_id = ?\n"
    "\t\tORDER BY queued_at, id\n\t\t";
// A repeat replaces only the bundle and its version: id, queued_at and the
// skipped mark stay.
constexpr std::string_view QUEUE_OFFER =
    "\n\t\tINSERT INTO cluster_optional_mods (cluster_id, bundle_name, package_id, bundle_version_id, seen_status)\n"
    "\t\tVALUES (?, ?, ?, ?, 0)\n"
    "\t\tON CONFLICT(cluster_id, package_id) DO UPDATE SET\n"
    "\t\t\tbundle_name = excluded.bundle_name,\n"
    "\t\t\tbundle_version_id = excluded.bundle_version_id\n\t\t";
constexpr std::string_view MARK_SKIPPED =
    "\n\t\tUPDATE cluster_optional_mods SET seen_status = 1\n"
    "\t\tWHERE cluster_id = ? AND package_id IN (SELECT value FROM json_each(?))\n\t\t";
constexpr std::string_view DEQUEUE = "\n\t\tDELETE FROM cluster_optional_mods\n"
                                     "\t\tWHERE cluster_id = ? AND package_id = ?\n\t\t";

// The texts as one JSON array; a text that is not UTF-8 cannot be encoded.
std::expected<std::string, SqlError> texts_json(std::vector<std::string> const& texts)
{
    try {
        return nlohmann::json(texts).dump();
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(SqlError::encode(error.what()));
    }
}

} // namespace

std::expected<OptionalModOffer, SqlError> OptionalModOffer::from_row(RowView const& row)
{
    OptionalModOffer r;
    auto read = read_columns(row, r.id, r.cluster_id, r.bundle_name, r.package_id, r.bundle_version_id, r.seen_status,
                             r.queued_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::vector<OptionalModOffer>, SqlError>> list_queued(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<OptionalModOffer>(LIST_QUEUED, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> queue_offer(Pool const& pool, std::int64_t cluster_id, std::string bundle_name,
                                                std::string package_id, std::string bundle_version_id)
{
    auto query = [cluster_id, bundle_name = std::move(bundle_name), package_id = std::move(package_id),
                  bundle_version_id = std::move(bundle_version_id)](Connection& c) -> std::expected<void, SqlError> {
        auto queued = c.execute(QUEUE_OFFER, cluster_id, bundle_name, package_id, bundle_version_id);
        if (!queued)
            return std::unexpected(std::move(queued).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> mark_skipped(Pool const& pool, std::int64_t cluster_id,
                                                         std::vector<std::string> package_ids)
{
    auto ids = texts_json(package_ids);
    if (!ids)
        co_return std::unexpected(std::move(ids).error());
    auto query = [cluster_id, ids = std::move(*ids)](Connection& c) { return c.execute(MARK_SKIPPED, cluster_id, ids); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> dequeue(Pool const& pool, std::int64_t cluster_id,
                                            std::vector<std::string> package_ids)
{
    if (package_ids.empty())
        co_return std::expected<void, SqlError>{};
    auto body = [cluster_id, package_ids = std::move(package_ids)](Connection& c) -> std::expected<void, SqlError> {
        for (auto const& package_id : package_ids) {
            if (auto deleted = c.execute(DEQUEUE, cluster_id, package_id); !deleted)
                return std::unexpected(std::move(deleted).error());
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

} // namespace korvel_db::dao::cluster_optional_mod
