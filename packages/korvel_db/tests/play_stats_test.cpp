#include <korvel_db/play_stats.hpp>

#include "db_test_support.hpp"

#include <korvel_db/dao/game_session.hpp>
#include <korvel_db/time_text.hpp>

#include <fmt/format.h>

namespace korvel_db::testing {
namespace {

using namespace std::chrono;
namespace session = dao::game_session;

sys_seconds at(char const* text) { return floor<seconds>(*time_text::parse(text)); }

session::SessionSpan span(char const* start, char const* end) { return {start, std::string(end)}; }

// Central European time of 2026: summer time from 29 March 01:00 UTC to 25 October 01:00 UTC.
play_stats::UtcOffset central_europe()
{
    return [](sys_seconds t) {
        bool summer = t >= at("2026-03-29T01:00:00Z") && t < at("2026-10-25T01:00:00Z");
        return summer ? seconds(hours(2)) : seconds(hours(1));
    };
}

TEST(PlayStats, SessionOverLocalMidnightSplitsIntoBothDays)
{
    auto const zone = play_stats::fixed_zone(hours(1));
    session::SessionSpan const spans[] = {span("2026-03-01T22:30:00+00:00", "2026-03-01T23:30:00+00:00")};
    auto stats = play_stats::build_play_stats(spans, zone, at("2026-03-02T12:00:00Z"));
    EXPECT_EQ(stats.total_seconds, 3600);
    EXPECT_EQ(stats.hours[23], 1800);
    EXPECT_EQ(stats.hours[0], 1800);
    ASSERT_EQ(stats.days.size(), 2u);
    EXPECT_EQ(stats.days[0], (play_stats::DayTotal{2026y / March / 1, 1800}));
    EXPECT_EQ(stats.days[1], (play_stats::DayTotal{2026y / March / 2, 1800}));
    // Sunday is the last bucket, Monday the first.
    EXPECT_EQ(stats.weekdays[6], 1800);
    EXPECT_EQ(stats.weekdays[0], 1800);
    EXPECT_EQ(stats.busiest_hour, 23);
    EXPECT_EQ(stats.current_streak, 2);
    EXPECT_DOUBLE_EQ(stats.night_share, 1.0);
}

TEST(PlayStats, DaylightSavingChangesMoveTheLocalHours)
{
    struct Case {
        char const* name;
        char const* start;
        char const* end;
        std::array<std::int64_t, 5> first_hours;
    };
    Case const cases[] = {
        // 01:30 CET to 03:30 CEST is one hour: local 02:00 never happens.
        {"spring forward", "2026-03-29T00:30:00Z", "2026-03-29T01:30:00Z", {0, 1800, 0, 1800, 0}},
        // 02:30 CEST to 02:30 CET: local hour 2 happens twice.
        {"fall back", "2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z", {0, 0, 3600, 0, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        session::SessionSpan const spans[] = {span(c.start, c.end)};
        auto stats = play_stats::build_play_stats(spans, central_europe(), at("2026-12-01T00:00:00Z"));
        EXPECT_EQ(stats.total_seconds, 3600);
        EXPECT_EQ(stats.days_played, 1);
        for (std::size_t h = 0; h < c.first_hours.size(); ++h)
            EXPECT_EQ(stats.hours[h], c.first_hours[h]) << "hour " << h;
    }
}

TEST(PlayStats, UncountableSpansAreLeftOutAndStreaksFollowTheCalendar)
{
    auto const utc = play_stats::fixed_zone(seconds(0));
    session::SessionSpan const spans[] = {
        span("2026-05-01T10:00:00Z", "2026-05-01T11:00:00Z"),
        span("2026-05-02T10:00:00Z", "2026-05-02T10:30:00Z"),
        span("2026-05-03T10:00:00Z", "2026-05-03T10:10:00Z"),
        span("2026-05-05T10:00:00Z", "2026-05-05T10:00:30.900Z"),
        span("2026-05-06T10:00:00Z", "2026-05-06T09:00:00Z"),
        span("2026-05-06T10:00:00Z", "not a time"),
        {"2026-05-07T10:00:00Z", std::nullopt},
    };
    auto stats = play_stats::build_play_stats(spans, utc, at("2026-05-06T08:00:00Z"));
    EXPECT_EQ(stats.sessions, 4);
    EXPECT_EQ(stats.total_seconds, 3600 + 1800 + 600 + 30);
    EXPECT_EQ(stats.longest_session, 3600);
    EXPECT_EQ(stats.longest_streak, 3);
    EXPECT_EQ(stats.current_streak, 1);
    auto later = play_stats::build_play_stats(spans, utc, at("2026-05-08T08:00:00Z"));
    EXPECT_EQ(later.current_streak, 0);
}

TEST(PlayStats, NothingPlayedGivesZerosAndNoBadges)
{
    auto stats = play_stats::build_play_stats({}, play_stats::fixed_zone(seconds(0)), at("2026-05-01T00:00:00Z"));
    EXPECT_EQ(stats.total_seconds, 0);
    EXPECT_FALSE(stats.busiest_hour || stats.busiest_weekday);
    EXPECT_EQ(stats.longest_streak + stats.current_streak, 0);
    EXPECT_DOUBLE_EQ(stats.average_per_day, 0);
    EXPECT_TRUE(play_stats::badges(stats, {}).empty());
}

TEST(ServerStats, VisitsAreGroupedByAddressAndOrderedByTimeThenVisits)
{
    session::ServerVisit const visits[] = {
        {"s", "b.example", 25565, "2026-05-01T10:00:00Z", "2026-05-01T10:10:00Z"},
        {"s", "a.example", std::nullopt, "2026-05-01T10:20:00Z", "2026-05-01T10:30:00Z"},
        {"s", "a.example", 25566, "2026-05-01T10:40:00Z", std::nullopt},
        {"s", "c.example", 1, "2026-05-01T11:00:00Z", "bad"},
    };
    auto servers = play_stats::build_server_stats(visits);
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0], (play_stats::ServerStats{"a.example", 2, 600, "2026-05-01T10:40:00Z", 25566}));
    EXPECT_EQ(servers[1].address, "b.example");
    EXPECT_EQ(servers[2], (play_stats::ServerStats{"c.example", 1, 0, "2026-05-01T11:00:00Z", 1}));
}

TEST(Badges, AtMostSixEarnedCodesInCodeOrder)
{
    play_stats::PlayStats play;
    play.total_seconds = 2'000'000;
    play.longest_session = 30'000;
    play.longest_streak = 9;
    play.hours[23] = 2'000'000;
    play.weekdays[5] = 2'000'000;
    play.average_per_day = 20'000;
    play.sessions = 1;
    play.session_lengths = {2'000'000};
    std::vector<play_stats::ServerStats> servers;
    for (int i = 0; i < 10; ++i)
        servers.push_back({fmt::format("s{}", i), 1, i == 0 ? 1000 : 1, "", std::nullopt});
    // Conditions 0, 1, 2, 3, 4, 5, 7 and 8 hold; the seventh and eighth are dropped.
    EXPECT_EQ(play_stats::badges(play, servers), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    play_stats::PlayStats quick;
    quick.total_seconds = 10 * 600;
    quick.sessions = 10;
    quick.session_lengths.assign(10, 600);
    quick.hours[6] = quick.total_seconds;
    EXPECT_EQ(play_stats::badges(quick, {}), (std::vector<int>{6, 9}));
}

class SessionDaoTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        pool = open_pool();
        auto seed = [](Connection& c) {
            return c.execute_script(R"(
                INSERT INTO clusters (id, name, folder_name) VALUES (1, 'one', 'one'), (2, 'two', 'two');
                INSERT INTO game_sessions (cluster_id, started_at, ended_at, ram_allocated_mb, pid) VALUES
                    (1, '2026-05-02T10:00:00+00:00', NULL, 2048, 42),
                    (1, '2026-05-01T10:00:00+00:00', NULL, 2048, NULL),
                    (2, '2026-04-01T10:00:00+00:00', '2026-04-01T12:00:00+00:00', 2048, NULL);
                INSERT INTO game_session_servers (session_started_at, address, port, joined_at) VALUES
                    ('2026-05-02T10:00:00+00:00', 'mc.example', 25565, '2026-05-02T10:05:00+00:00'),
                    ('2026-04-01T10:00:00+00:00', 'play.example', NULL, '2026-04-01T10:05:00+00:00');
            )");
        };
        ASSERT_TRUE(run(pool.run(seed)).has_value());
    }
    Pool pool;
};

TEST_F(SessionDaoTest, OpenSessionsAreListedOldestFirst)
{
    auto open = *run(session::list_open_sessions(pool));
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].started_at, "2026-05-01T10:00:00+00:00");
    EXPECT_EQ(open[1].pid, std::optional<std::int64_t>(42));
    EXPECT_EQ(open[0].cluster_id, open[1].cluster_id);
}

TEST_F(SessionDaoTest, VisitIsClosedOnceByItsJoinTime)
{
    ASSERT_TRUE(run(session::set_server_disconnected(pool, "2026-05-02T10:05:00+00:00", "2026-05-02T11:00:00+00:00")));
    ASSERT_TRUE(run(session::end_server_visit(pool, "2026-05-02T10:05:00+00:00")).has_value());
    ASSERT_TRUE(run(session::end_server_visit(pool, "no such visit")).has_value());
    auto closed = [](Connection& c) {
        return c.fetch_one<std::string>("SELECT disconnected_at FROM game_session_servers WHERE address = 'mc.example'");
    };
    EXPECT_EQ(*run(pool.run(closed)), "2026-05-02T11:00:00+00:00");
}

TEST_F(SessionDaoTest, AnalyticsReadsOnlyTheClustersEndedSessionsAndItsVisits)
{
    auto stats = run(play_stats::cluster_analytics(pool, 2, play_stats::fixed_zone(seconds(0)), at("2026-04-02T00:00:00Z")));
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->play.total_seconds, 7200);
    ASSERT_EQ(stats->servers.size(), 1u);
    EXPECT_EQ(stats->servers[0].visits, 1);
    EXPECT_EQ(stats->servers[0].seconds, 0);
    auto open_only = run(play_stats::cluster_analytics(pool, 1));
    ASSERT_TRUE(open_only.has_value());
    EXPECT_EQ(open_only->play.sessions, 0);
    EXPECT_EQ(open_only->servers.size(), 1u);
}

} // namespace
} // namespace korvel_db::testing
