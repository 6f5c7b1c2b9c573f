#pragma once

// Record access to the problem-mod search: one session row per cluster under
// search, its mods, the dependency edges learned and the missing-mod
// suggestions. Writes of several rows run in one transaction of their own.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::cluster_bisect {

using korvel_common::Task;

struct BisectSessionRow {
    std::int64_t cluster_id = 0;
    std::int64_t round = 0;
    // 0 nothing waits, 1 the game exited, 2 it crashed.
    std::int64_t pending_exit = 0;
    std::string started_at;
    std::optional<std::string> retry_note;
    std::int64_t confirmed = 0;
    std::int64_t finishing = 0;

    static std::expected<BisectSessionRow, SqlError> from_row(RowView const& row);
};

struct BisectModRow {
    std::int64_t cluster_id = 0;
    std::string hash;
    std::optional<std::int64_t> cleared_round;
    std::int64_t testing = 0;
    std::optional<std::string> name;
    std::optional<std::int64_t> pinned_round;
    std::int64_t disable_on_finish = 0;

    static std::expected<BisectModRow, SqlError> from_row(RowView const& row);
};

enum class BisectEdgeKind : std::uint8_t { Declared = 0, Learned = 1 };
// 0 is Declared; every other stored value is Learned.
BisectEdgeKind edge_kind_from_code(std::int64_t code);

struct BisectEdgeRow {
    std::string from_hash;
    std::string to_hash;
    std::int64_t kind = 1;

    static std::expected<BisectEdgeRow, SqlError> from_row(RowView const& row);
};

struct BisectSuggestionRow {
    std::optional<std::string> from_hash;
    std::string to_hash;

    static std::expected<BisectSuggestionRow, SqlError> from_row(RowView const& row);
};

struct NewEdge {
    std::string from_hash;
    std::string to_hash;
    std::int64_t kind = 1;
};

// (hash, name) pairs.
using ModNames = std::vector<std::pair<std::string, std::string>>;

Task<std::expected<bool, SqlError>> has_session(Pool const& pool, std::int64_t cluster_id);
Task<std::expected<std::optional<BisectSessionRow>, SqlError>> get_session(Pool const& pool, std::int64_t cluster_id);
// Ascending byte order of the hash.
Task<std::expected<std::vector<BisectModRow>, SqlError>> list_mods(Pool const& pool, std::int64_t cluster_id);
Task<std::expected<std::vector<BisectEdgeRow>, SqlError>> list_edges(Pool const& pool, std::int64_t cluster_id);
Task<std::expected<std::vector<BisectSuggestionRow>, SqlError>> list_suggestions(Pool const& pool,
                                                                                  std::int64_t cluster_id);
// The clusters whose search began to finish and must be completed at start-up.
Task<std::expected<std::vector<std::int64_t>, SqlError>> list_finishing(Pool const& pool);

// The session row, then one mod row per pair in order, in one transaction; a
// second search for the cluster fails on the key and stores nothing.
Task<std::expected<void, SqlError>> start_session(Pool const& pool, std::int64_t cluster_id, ModNames mods);
// Rows changed (0 when the cluster has no search).
Task<std::expected<std::int64_t, SqlError>> set_pending_exit(Pool const& pool, std::int64_t cluster_id,
                                                             std::int64_t pending_exit);
// Also settles a waiting exit (pending_exit 0).
Task<std::expected<std::int64_t, SqlError>> set_confirmed(Pool const& pool, std::int64_t cluster_id, bool confirmed);
Task<std::expected<std::int64_t, SqlError>> set_retry_note(Pool const& pool, std::int64_t cluster_id,
                                                           std::string note);
Task<std::expected<std::int64_t, SqlError>> clear_suggestions(Pool const& pool, std::int64_t cluster_id);
// Upserts every edge in one transaction; a stored kind only ever goes down (0 wins over 1).
Task<std::expected<void, SqlError>> insert_edges(Pool const& pool, std::int64_t cluster_id, std::vector<NewEdge> edges);
inline Task<std::expected<void, SqlError>> insert_edge(Pool const& pool, std::int64_t cluster_id,
                                                       std::vector<NewEdge> edges)
{
    return insert_edges(pool, cluster_id, std::move(edges));
}
Task<std::expected<void, SqlError>> set_mod_names(Pool const& pool, std::int64_t cluster_id, ModNames names);
// Suggestions, edges, mods, then the session row, in one transaction.
Task<std::expected<void, SqlError>> clear_session(Pool const& pool, std::int64_t cluster_id);

} // namespace korvel_db::dao::cluster_bisect
