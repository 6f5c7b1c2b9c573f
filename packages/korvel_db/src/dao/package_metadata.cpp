#include "korvel_db/dao/package_metadata.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::package_metadata {

namespace {

// No COALESCE: a write without an icon address clears the stored one.
constexpr std::string_view UPSERT_METADATA =
    "\n\t\tINSERT INTO package_metadata (provider, project_id, name, summary, author, icon_url, updated_at)\n"
    "\t\tVALUES (?, ?, ?, ?, ?, ?, datetime('now'))\n"
    "\t\tON CONFLICT(provider, project_id) DO UPDATE SET\n"
    "\t\t\tname = excluded.name,\n"
    "\t\t\tsummary = excluded.summary,\n"
    "\t\t\tauthor = excluded.author,\n"
    "\t\t\ticon_url = excluded.icon_url,\n"
    "\t\t\tupdated_at = excluded.updated_at\n\t\t";

} // namespace

Task<std::expected<void, SqlError>> upsert_package_metadata(Pool const& pool, std::int64_t provider,
                                                            std::string project_id, std::string name,
                                                            std::string summary, std::string author,
                                                            std::optional<std::string> icon_url)
{
    auto query = [provider, project_id = std::move(project_id), name = std::move(name), summary = std::move(summary),
                  author = std::move(author),
                  icon_url = std::move(icon_url)](Connection& c) -> std::expected<void, SqlError> {
        auto written = c.execute(UPSERT_METADATA, provider, project_id, name, summary, author, icon_url);
        if (!written)
            return std::unexpected(std::move(written).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::package_metadata
