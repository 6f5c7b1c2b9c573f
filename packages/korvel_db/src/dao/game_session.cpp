#include "korvel_db/dao/game_session.hpp"

#include "korvel_db/pool.hpp"
#include "korvel_db/time_text.hpp"

namespace korvel_db::dao::game_session {

namespace {

constexpr std::string_view SELECT_OPEN = "\n\tSELECT cluster_id, started_at, pid, pid_started_at\n\tFROM game_sessions\n"
                                         "\tWHERE ended_at IS NULL\n\tORDER BY started_at ASC\n";
constexpr std::string_view SET_DISCONNECTED =
    "\n\tUPDATE game_session_servers\n\tSET disconnected_at = ?\n\tWHERE joined_at = ? AND disconnected_at IS NULL\n";
constexpr std::string_view SELECT_SPANS = "\n\tSELECT started_at, ended_at\n\tFROM game_sessions\n"
                                          "\tWHERE cluster_id = ? AND ended_at IS NOT NULL\n\tORDER BY started_at ASC\n";
constexpr std::string_view SELECT_VISITS =
    "\n\tSELECT s.session_started_at, s.address, s.port, s.joined_at, s.disconnected_at\n"
    "\tFROM game_session_servers s\n\tJOIN game_sessions g ON g.started_at = s.session_started_at\n"
    "\tWHERE g.cluster_id = ?\n\tORDER BY s.joined_at ASC\n";

} // namespace

std::expected<OpenSession, SqlError> OpenSession::from_row(RowView const& row)
{
    OpenSession r;
    auto read = read_columns(row, r.cluster_id, r.started_at, r.pid, r.pid_started_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<SessionSpan, SqlError> SessionSpan::from_row(RowView const& row)
{
    SessionSpan r;
    auto read = read_columns(row, r.started_at, r.ended_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

std::expected<ServerVisit, SqlError> ServerVisit::from_row(RowView const& row)
{
    ServerVisit r;
    auto read = read_columns(row, r.session_started_at, r.address, r.port, r.joined_at, r.disconnected_at);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::vector<OpenSession>, SqlError>> list_open_sessions(Pool const& pool)
{
    auto query = [](Connection& c) { return c.fetch_all<OpenSession>(SELECT_OPEN); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> set_server_disconnected(Pool const& pool, std::string joined_at,
                                                            std::string disconnected_at)
{
    auto query = [joined_at = std::move(joined_at),
                  disconnected_at = std::move(disconnected_at)](Connection& c) -> std::expected<void, SqlError> {
        auto changed = c.execute(SET_DISCONNECTED, disconnected_at, joined_at);
        if (!changed)
            return std::unexpected(std::move(changed).error());
        return {};
    };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<void, SqlError>> end_server_visit(Pool const& pool, std::string joined_at)
{
    co_return co_await set_server_disconnected(pool, std::move(joined_at), time_text::now_utc());
}

Task<std::expected<std::vector<SessionSpan>, SqlError>> list_ended_spans(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<SessionSpan>(SELECT_SPANS, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

Task<std::expected<std::vector<ServerVisit>, SqlError>> list_server_visits(Pool const& pool, std::int64_t cluster_id)
{
    auto query = [cluster_id](Connection& c) { return c.fetch_all<ServerVisit>(SELECT_VISITS, cluster_id); };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::game_session
