#include "korvel_db/dao/cluster_flag.hpp"

#include "korvel_db/dao/applied_migration.hpp"
#include "korvel_db/pool.hpp"
#include "korvel_db/time_text.hpp"

#include <fmt/format.h>

namespace korvel_db::dao::cluster_flag {

std::string_view as_str(ClusterFlagKey key)
{
    switch (key) {
    case ClusterFlagKey::ResetUnfinished: return "reset-unfinished";
    case ClusterFlagKey::BundleJavaOverride: return "bundle-java-override";
    case ClusterFlagKey::LoaderUpdate: return "loader-update";
    }
    return "reset-unfinished";
}

Task<std::expected<bool, SqlError>> has_flag(Pool const& pool, std::int64_t cluster_id, ClusterFlagKey key)
{
    auto query = [cluster_id, key](Connection& c) -> std::expected<bool, SqlError> {
        auto found = c.fetch_optional<std::int64_t>("SELECT 1 FROM cluster_flags WHERE cluster_id = ? AND key = ?",
                                                    cluster_id, as_str(key));
        if (!found)
            return std::unexpected(std::move(found).error());
        return found->has_value();
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<std::string>, SqlError>> get_flag(Pool const& pool, std::int64_t cluster_id,
                                                                   ClusterFlagKey key)
{
    auto query = [cluster_id, key](Connection& c) -> std::expected<std::optional<std::string>, SqlError> {
        auto found = c.fetch_optional<std::optional<std::string>>(
            "SELECT value FROM cluster_flags WHERE cluster_id = ? AND key = ?", cluster_id, as_str(key));
        if (!found)
            return std::unexpected(std::move(found).error());
        if (!*found)
            return std::optional<std::string>{};
        return std::move(**found);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> set_flag(Pool const& pool, std::int64_t cluster_id, ClusterFlagKey key,
                                                     std::optional<std::string> value)
{
    auto query = [cluster_id, key, value = std::move(value)](Connection& c) {
        return c.execute("INSERT INTO cluster_flags (cluster_id, key, value) VALUES (?, ?, ?)\n"
                         "ON CONFLICT(cluster_id, key) DO UPDATE SET value = excluded.value",
                         cluster_id, as_str(key), value);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> delete_flag(Pool const& pool, std::int64_t cluster_id,
                                                        ClusterFlagKey key)
{
    auto query = [cluster_id, key](Connection& c) {
        return c.execute("DELETE FROM cluster_flags WHERE cluster_id = ? AND key = ?", cluster_id, as_str(key));
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::cluster_flag

namespace korvel_db::dao::applied_migration {

std::string repair_id(std::string_view name, std::int64_t cluster_id) { return fmt::format("{}:{}", name, cluster_id); }

Task<std::expected<bool, SqlError>> is_applied(Pool const& pool, std::string id)
{
    auto query = [id = std::move(id)](Connection& c) -> std::expected<bool, SqlError> {
        auto found = c.fetch_optional<std::string>("SELECT id FROM applied_migrations WHERE id = ?", id);
        if (!found)
            return std::unexpected(std::move(found).error());
        return found->has_value();
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> mark_applied(Pool const& pool, std::string id)
{
    auto query = [id = std::move(id), now = time_text::now_utc()](Connection& c) {
        return c.execute("INSERT OR IGNORE INTO applied_migrations (id, applied_at) VALUES (?, ?)", id, now);
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::applied_migration
