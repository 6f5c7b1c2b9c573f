#include "korvel_db/play_stats.hpp"

#include "korvel_db/pool.hpp"
#include "korvel_db/time_text.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace korvel_db::play_stats {

using namespace std::chrono;

UtcOffset system_zone()
{
    return [](sys_seconds at) {
        std::time_t t = system_clock::to_time_t(at);
        std::tm local{};
        localtime_r(&t, &local);
        return seconds(local.tm_gmtoff);
    };
}

UtcOffset fixed_zone(seconds offset)
{
    return [offset](sys_seconds) { return offset; };
}

namespace {

constexpr std::int64_t LONG_PLAY = 1'800'000;
constexpr std::int64_t LONG_SESSION = 28'800;
constexpr std::int64_t LONG_STREAK = 7;
constexpr double LOYAL_SHARE = 0.7;
constexpr std::size_t MANY_SERVERS = 10;
constexpr double NIGHT_OWL_SHARE = 0.35;
constexpr double EARLY_BIRD_SHARE = 0.30;
constexpr double WEEKEND_SHARE = 0.55;
constexpr double LONG_DAYS = 18'000;
constexpr std::int64_t MANY_SESSIONS = 10;
constexpr std::int64_t SHORT_MEDIAN = 1'800;
constexpr std::size_t MAX_BADGES = 6;

int monday_first(weekday day) { return static_cast<int>((day.c_encoding() + 6) % 7); }

template<std::size_t N>
std::optional<int> busiest(std::array<std::int64_t, N> const& buckets)
{
    std::optional<int> best;
    for (std::size_t i = 0; i < N; ++i) {
        // Ties go to the later bucket.
        if (buckets[i] > 0 && (!best || buckets[i] >= buckets[static_cast<std::size_t>(*best)]))
            best = static_cast<int>(i);
    }
    return best;
}

} // namespace

PlayStats build_play_stats(std::span<dao::game_session::SessionSpan const> spans, UtcOffset const& zone,
                           sys_seconds now)
{
    PlayStats stats;
    std::map<sys_days, std::int64_t> per_day;
    std::int64_t night = 0;
    for (auto const& span : spans) {
        if (!span.ended_at)
            continue;
        auto start = time_text::parse(span.started_at);
        auto end = time_text::parse(*span.ended_at);
        if (!start || !end)
            continue;
        auto const length = duration_cast<seconds>(*end - *start).count();
        if (length <= 0)
            continue;
        stats.total_seconds += length;
        ++stats.sessions;
        stats.session_lengths.push_back(length);
        stats.longest_session = std::max(stats.longest_session, length);

        // Walk the span in pieces that end at the next local hour boundary.
        auto t = floor<seconds>(*start);
        auto const stop = t + seconds(length);
        while (t < stop) {
            auto const local = t + zone(t);
            auto const next_hour = floor<hours>(local) + hours(1);
            auto const piece_end = std::min(stop, t + (next_hour - local));
            auto const piece = (piece_end - t).count();
            auto const day = floor<days>(local);
            auto const hour = static_cast<std::size_t>(duration_cast<hours>(local - day).count());
            stats.hours[hour] += piece;
            stats.weekdays[static_cast<std::size_t>(monday_first(weekday(day)))] += piece;
            per_day[day] += piece;
            if (hour < 6 || hour >= 22)
                night += piece;
            t = piece_end;
        }
    }
    for (auto const& [day, total] : per_day)
        stats.days.push_back(DayTotal{year_month_day(day), total});
    stats.days_played = static_cast<std::int64_t>(per_day.size());
    stats.average_per_day =
        stats.days_played > 0 ? static_cast<double>(stats.total_seconds) / static_cast<double>(stats.days_played) : 0;
    stats.night_share = stats.total_seconds >= 1 ? static_cast<double>(night) / static_cast<double>(stats.total_seconds) : 0;
    stats.busiest_hour = busiest(stats.hours);
    stats.busiest_weekday = busiest(stats.weekdays);

    std::int64_t run = 0;
    std::optional<sys_days> previous;
    for (auto const& [day, total] : per_day) {
        run = (previous && day - *previous == days(1)) ? run + 1 : 1;
        stats.longest_streak = std::max(stats.longest_streak, run);
        previous = day;
    }
    auto const today = floor<days>(now + zone(now));
    if (previous && (*previous == today || *previous == today - days(1)))
        stats.current_streak = run;
    return stats;
}

std::vector<ServerStats> build_server_stats(std::span<dao::game_session::ServerVisit const> visits)
{
    std::map<std::string, ServerStats> by_address;
    for (auto const& visit : visits) {
        auto& entry = by_address[visit.address];
        entry.address = visit.address;
        ++entry.visits;
        if (visit.joined_at > entry.last_joined || entry.visits == 1) {
            entry.last_joined = visit.joined_at;
            entry.last_port = visit.port;
        }
        if (!visit.disconnected_at)
            continue;
        auto joined = time_text::parse(visit.joined_at);
        auto left = time_text::parse(*visit.disconnected_at);
        if (!joined || !left)
            continue;
        auto const played = duration_cast<seconds>(*left - *joined).count();
        if (played > 0)
            entry.seconds += played;
    }
    std::vector<ServerStats> servers;
    for (auto& [address, entry] : by_address)
        servers.push_back(std::move(entry));
    std::sort(servers.begin(), servers.end(), [](auto const& a, auto const& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        if (a.visits != b.visits)
            return a.visits > b.visits;
        return a.address < b.address;
    });
    return servers;
}

std::vector<int> badges(PlayStats const& play, std::span<ServerStats const> servers)
{
    std::vector<int> earned;
    if (play.total_seconds < 1)
        return earned;
    auto const total = static_cast<double>(play.total_seconds);
    std::int64_t server_time = 0;
    std::int64_t top_server = 0;
    for (auto const& server : servers) {
        server_time += server.seconds;
        top_server = std::max(top_server, server.seconds);
    }
    auto hour_sum = [&play](std::initializer_list<int> hours_of_day) {
        std::int64_t sum = 0;
        for (int h : hours_of_day)
            sum += play.hours[static_cast<std::size_t>(h)];
        return static_cast<double>(sum);
    };
    auto median_length = [&play] {
        auto sorted = play.session_lengths;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    };
    bool const conditions[] = {
        play.total_seconds >= LONG_PLAY,
        play.longest_session >= LONG_SESSION,
        play.longest_streak >= LONG_STREAK,
        servers.size() >= 2 && server_time > 0 &&
            static_cast<double>(top_server) >= LOYAL_SHARE * static_cast<double>(server_time),
        servers.size() >= MANY_SERVERS,
        hour_sum({22, 23, 0, 1, 2, 3, 4, 5}) >= NIGHT_OWL_SHARE * total,
        hour_sum({5, 6, 7, 8}) >= EARLY_BIRD_SHARE * total,
        static_cast<double>(play.weekdays[5] + play.weekdays[6]) >= WEEKEND_SHARE * total,
        play.average_per_day > LONG_DAYS,
        play.sessions >= MANY_SESSIONS && median_length() < SHORT_MEDIAN,
    };
    for (int code = 0; code < static_cast<int>(std::size(conditions)) && earned.size() < MAX_BADGES; ++code) {
        if (conditions[code])
            earned.push_back(code);
    }
    return earned;
}

korvel_common::Task<std::expected<ClusterStats, SqlError>> cluster_analytics(Pool const& pool,
                                                                             std::int64_t cluster_id, UtcOffset zone,
                                                                             sys_seconds now)
{
    auto spans = co_await dao::game_session::list_ended_spans(pool, cluster_id);
    if (!spans)
        co_return std::unexpected(std::move(spans).error());
    auto visits = co_await dao::game_session::list_server_visits(pool, cluster_id);
    if (!visits)
        co_return std::unexpected(std::move(visits).error());
    ClusterStats stats;
    stats.play = build_play_stats(*spans, zone, now);
    stats.servers = build_server_stats(*visits);
    stats.badges = badges(stats.play, stats.servers);
    co_return stats;
}

korvel_common::Task<std::expected<ClusterStats, SqlError>> cluster_analytics(Pool const& pool,
                                                                             std::int64_t cluster_id)
{
    co_return co_await cluster_analytics(pool, cluster_id, system_zone(),
                                         floor<seconds>(system_clock::now()));
}

} // namespace korvel_db::play_stats
