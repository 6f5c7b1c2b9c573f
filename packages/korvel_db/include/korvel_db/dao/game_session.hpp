#pragma once

// Game sessions (one row per run of the game) and the servers joined during
// them: the open sessions for re-adoption at start-up, closing server visits,
// and the rows the play statistics are computed from.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::game_session {

using korvel_common::Task;

struct OpenSession {
    std::int64_t cluster_id = 0;
    std::string started_at;
    std::optional<std::int64_t> pid;
    std::optional<std::int64_t> pid_started_at;

    static std::expected<OpenSession, SqlError> from_row(RowView const& row);
};

struct SessionSpan {
    std::string started_at;
    std::optional<std::string> ended_at;

    static std::expected<SessionSpan, SqlError> from_row(RowView const& row);
};

struct ServerVisit {
    std::string session_started_at;
    std::string address;
    std::optional<std::int64_t> port;
    std::string joined_at;
    std::optional<std::string> disconnected_at;

    static std::expected<ServerVisit, SqlError> from_row(RowView const& row);
};

// Sessions still open, oldest first.
Task<std::expected<std::vector<OpenSession>, SqlError>> list_open_sessions(Pool const& pool);
// Closes the open visit joined at `joined_at`; a closed or unknown visit changes nothing.
Task<std::expected<void, SqlError>> set_server_disconnected(Pool const& pool, std::string joined_at,
                                                            std::string disconnected_at);
Task<std::expected<void, SqlError>> end_server_visit(Pool const& pool, std::string joined_at);

// The ended sessions of a cluster, by start.
Task<std::expected<std::vector<SessionSpan>, SqlError>> list_ended_spans(Pool const& pool, std::int64_t cluster_id);
// Every server visit of the cluster's sessions (open ones too), by join time.
Task<std::expected<std::vector<ServerVisit>, SqlError>> list_server_visits(Pool const& pool, std::int64_t cluster_id);

} // namespace korvel_db::dao::game_session
