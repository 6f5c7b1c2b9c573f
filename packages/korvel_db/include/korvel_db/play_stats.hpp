#pragma once

// The play statistics of a cluster, computed afresh from its sessions and
// server visits. Days and hours are local: the time zone and "now" come in as
// arguments, so that the split at local midnight and daylight-saving days can
// be checked without touching the machine's clock or zone.

#include "korvel_db/dao/game_session.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::play_stats {

// A time zone: the offset from UTC in force at an instant.
using UtcOffset = std::function<std::chrono::seconds(std::chrono::sys_seconds)>;
// The machine's zone, as the C library reports it.
UtcOffset system_zone();
// A zone that is always the given offset.
UtcOffset fixed_zone(std::chrono::seconds offset);

struct DayTotal {
    std::chrono::year_month_day day;
    std::int64_t seconds = 0;
    bool operator==(DayTotal const&) const = default;
};

struct PlayStats {
    std::int64_t total_seconds = 0;
    std::int64_t sessions = 0;
    std::vector<std::int64_t> session_lengths;
    std::int64_t longest_session = 0;
    std::array<std::int64_t, 24> hours{};
    // Monday first.
    std::array<std::int64_t, 7> weekdays{};
    std::vector<DayTotal> days;
    std::int64_t days_played = 0;
    double average_per_day = 0;
    // The share of play between 22:00 and 06:00.
    double night_share = 0;
    std::optional<int> busiest_hour;
    std::optional<int> busiest_weekday;
    std::int64_t longest_streak = 0;
    std::int64_t current_streak = 0;
};

struct ServerStats {
    std::string address;
    std::int64_t visits = 0;
    std::int64_t seconds = 0;
    std::string last_joined;
    std::optional<std::int64_t> last_port;
    bool operator==(ServerStats const&) const = default;
};

struct ClusterStats {
    PlayStats play;
    std::vector<ServerStats> servers;
    std::vector<int> badges;
};

PlayStats build_play_stats(std::span<dao::game_session::SessionSpan const> spans, UtcOffset const& zone,
                           std::chrono::sys_seconds now);
// One entry per address: by play time, then visits (both descending), then address.
std::vector<ServerStats> build_server_stats(std::span<dao::game_session::ServerVisit const> visits);
// The codes earned, in code order, at most six; none below one second of play.
std::vector<int> badges(PlayStats const& play, std::span<ServerStats const> servers);

// Reads the cluster's ended sessions and its visits (two statements, no
// transaction) and computes the statistics in `zone` as of `now`.
korvel_common::Task<std::expected<ClusterStats, SqlError>> cluster_analytics(
    Pool const& pool, std::int64_t cluster_id, UtcOffset zone, std::chrono::sys_seconds now);
korvel_common::Task<std::expected<ClusterStats, SqlError>> cluster_analytics(Pool const& pool,
                                                                             std::int64_t cluster_id);

} // namespace korvel_db::play_stats
