#include "korvel_db/dao/cluster_bisect.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::cluster_bisect {

namespace {

constexpr std::string_view SELECT_SESSION_ID = "\n\tSELECT cluster_id FROM cluster_bisect_sessions\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SELECT_SESSION =
    "\n\tSELECT cluster_id, round, pending_exit, started_at, retry_note, confirmed, finishing\n"
    "\tFROM cluster_bisect_sessions\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SELECT_MODS =
    "\n\tSELECT cluster_id, hash, cleared_round, testing, name, pinned_round, disable_on_finish\n"
    "\tFROM cluster_bisect_mods\n\tWHERE cluster_id = ?\n\tORDER BY hash\n";
constexpr std::string_view SELECT_EDGES = "\n\tSELECT from_hash, to_hash, kind FROM cluster_bisect_edges\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SELECT_SUGGESTIONS =
    "\n\tSELECT from_hash, to_hash FROM cluster_bisect_suggestions\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SELECT_FINISHING = "\n\tSELECT cluster_id FROM cluster_bisect_sessions\n\tWHERE finishing = 1\n";
constexpr std::string_view INSERT_SESSION = "INSERT INTO cluster_bisect_sessions (cluster_id) VALUES (?)";
constexpr std::string_view INSERT_MOD = "INSERT INTO cluster_bisect_mods (cluster_id, hash, name) VALUES (?, ?, ?)";
constexpr std::string_view SET_PENDING = "\n\tUPDATE cluster_bisect_sessions SET pending_exit = ?\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SET_CONFIRMED =
    "\n\tUPDATE cluster_bisect_sessions SET confirmed = ?, pending_exit = ?\n\tWHERE cluster_id = ?\n";
constexpr std::string_view SET_RETRY_NOTE = "\n\tUPDATE cluster_bisect_sessions SET retry_note = ?\n\tWHERE cluster_id = ?\n";
constexpr std::string_view DELETE_SUGGESTIONS = "DELETE FROM cluster_bisect_suggestions WHERE cluster_id = ?";
constexpr std::string_view DELETE_EDGES = "DELETE FROM cluster_bisect_edges WHERE cluster_id = ?";
constexpr std::string_view DELETE_MODS = "DELETE FROM cluster_bisect_mods WHERE cluster_id = ?";
constexpr std::string_view DELETE_SESSION = "DELETE FROM cluster_bisect_sessions WHERE cluster_id = ?";
constexpr std::string_view UPSERT_EDGE =
    "\n\tINSERT INTO cluster_bisect_edges (cluster_id, from_hash, to_hash, kind)\n\tVALUES (?, ?, ?, ?)\n"
    "\tON CONFLICT(cluster_id, from_hash, to_hash) DO UPDATE SET\n\tkind = MIN(kind, excluded.kind)\n";
constexpr std::string_view SET_NAME = "\n\tUPDATE cluster_bisect_mods SET name = ?\n\tWHERE cluster_id = ? AND hash = ?\n";

std::expected<void, SqlError> ok_or(std::expected<std::int64_t, SqlError> result)
{
    if (!result)
        return std::unexpected(std::move(result).error());
    return {};
}

} // namespace

std::expected<BisectSessionRow, SqlError> BisectSessionRow::from_row(RowView const& row)
{
    BisectSessionRow r;
    auto read = read_columns(row, r.cluster_id, r.round, r.pending_exit, r.started_at, r.retry_note, r.confirmed,
                             r.finishing);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<BisectModRow, SqlError> BisectModRow::from_row(RowView const& row)
{
    BisectModRow r;
    auto read = read_columns(row, r.cluster_id, r.hash, r.cleared_round, r.testing, r.name, r.pinned_round,
                             r.disable_on_finish);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<BisectEdgeRow, SqlError> BisectEdgeRow::from_row(RowView const& row)
{
    BisectEdgeRow r;
    auto read = read_columns(row, r.from_hash, r.to_hash, r.kind);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<BisectSuggestionRow, SqlError> BisectSuggestionRow::from_row(RowView const& row)
{
    BisectSuggestionRow r;
    auto read = read_columns(row, r.from_hash, r.to_hash);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

BisectEdgeKind edge_kind_from_code(std::int64_t code)
{
    return code == 0 ? BisectEdgeKind::Declared : BisectEdgeKind::Learned;
}

Task<std::expected<bool, SqlError>> has_session(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) -> std::expected<bool, SqlError> {
        auto found = c.fetch_optional<std::int64_t>(SELECT_SESSION_ID, cluster_id);
        if (!found)
            return std::unexpected(std::move(found).error());
        return found->has_value();
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::optional<BisectSessionRow>, SqlError>> get_session(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_optional<BisectSessionRow>(SELECT_SESSION, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<BisectModRow>, SqlError>> list_mods(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<BisectModRow>(SELECT_MODS, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<BisectEdgeRow>, SqlError>> list_edges(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<BisectEdgeRow>(SELECT_EDGES, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<BisectSuggestionRow>, SqlError>> list_suggestions(Pool const& pool,
                                                                                  std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) {
        return c.fetch_all<BisectSuggestionRow>(SELECT_SUGGESTIONS, cluster_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<std::int64_t>, SqlError>> list_finishing(Pool const& pool)
{
    auto query = [](Connection& c) { return c.fetch_all<std::int64_t>(SELECT_FINISHING); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> start_session(Pool const& pool, std::int64_t cluster_id, ModNames mods)
{
    auto body = [cluster_id, mods = std::move(mods)](Connection& c) -> std::expected<void, SqlError> {
        if (auto inserted = ok_or(c.execute(INSERT_SESSION, cluster_id)); !inserted)
            return inserted;
        for (auto const& [hash, name] : mods) {
            if (auto inserted = ok_or(c.execute(INSERT_MOD, cluster_id, hash, name)); !inserted)
                return inserted;
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

Task<std::expected<std::int64_t, SqlError>> set_pending_exit(Pool const& pool, std::int64_t cluster_id,
                                                             std::int64_t pending_exit)
{
    auto query = [cluster_id, pending_exit](Connection& c) { return c.execute(SET_PENDING, pending_exit, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> set_confirmed(Pool const& pool, std::int64_t cluster_id, bool confirmed)
{
    auto query = [cluster_id, confirmed](Connection& c) {
        return c.execute(SET_CONFIRMED, confirmed, std::int64_t{0}, cluster_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> set_retry_note(Pool const& pool, std::int64_t cluster_id,
                                                           std::string note)
{
    auto query = [cluster_id, note = std::move(note)](Connection& c) {
        return c.execute(SET_RETRY_NOTE, note, cluster_id);
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::int64_t, SqlError>> clear_suggestions(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.execute(DELETE_SUGGESTIONS, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> insert_edges(Pool const& pool, std::int64_t cluster_id, std::vector<NewEdge> edges)
{
    auto body = [cluster_id, edges = std::move(edges)](Connection& c) -> std::expected<void, SqlError> {
        for (auto const& edge : edges) {
            if (auto stored = ok_or(c.execute(UPSERT_EDGE, cluster_id, edge.from_hash, edge.to_hash, edge.kind));
                !stored)
                return stored;
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

Task<std::expected<void, SqlError>> set_mod_names(Pool const& pool, std::int64_t cluster_id, ModNames names)
{
    auto body = [cluster_id, names = std::move(names)](Connection& c) -> std::expected<void, SqlError> {
        for (auto const& [hash, name] : names) {
            if (auto stored = ok_or(c.execute(SET_NAME, name, cluster_id, hash)); !stored)
                return stored;
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

Task<std::expected<void, SqlError>> clear_session(Pool const& pool, std::int64_t cluster_id)
{
    auto body = [cluster_id](Connection& c) -> std::expected<void, SqlError> {
        for (auto statement : {DELETE_SUGGESTIONS, DELETE_EDGES, DELETE_MODS, DELETE_SESSION}) {
            if (auto deleted = ok_or(c.execute(statement, cluster_id)); !deleted)
                return deleted;
        }
        return {};
    };
    co_return co_await pool.run_in_transaction(std::move(body));
}

} // namespace korvel_db::dao::cluster_bisect
