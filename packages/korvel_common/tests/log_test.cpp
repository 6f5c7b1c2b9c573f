#include "korvel_common/log.hpp"
#include "korvel_common/runtime.hpp"

#include <korvel_testing/log_capture.hpp>

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <latch>
#include <thread>

namespace korvel_common::log {
namespace {

TEST(LogFilter, DirectivesPickTheLongestMatchingTarget)
{
    struct Case {
        char const* name;
        char const* filter;
        Level level;
        char const* target;
        bool enabled;
    };
    Case const cases[] = {
        // default level
        {"info passes info", "info", Level::Info, "korvel_net", true},
        {"info drops debug", "info", Level::Debug, "korvel_net", false},
        // per target
        {"target raised to debug", "warn,vellaio::file=debug", Level::Debug, "vellaio::file", true},
        {"sibling keeps default", "warn,vellaio::file=debug", Level::Info, "vellaio::archive", false},
        {"child of target", "warn,vellaio=trace", Level::Trace, "vellaio::file", true},
        {"prefix is not a path boundary", "warn,vella=trace", Level::Trace, "vellaio::file", false},
        {"longest wins", "trace,korvel_net=off,korvel_net::http=debug", Level::Debug, "korvel_net::http", true},
        {"off silences", "trace,korvel_net=off", Level::Error, "korvel_net::status", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter.has_value());
        EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled);
    }
}

TEST(LogFilter, BadLevelIsRefusedWithItsText)
{
    auto filter = Filter::parse("info,korvel=loud");
    ASSERT_FALSE(filter);
    EXPECT_EQ(filter.error(), "unknown log level 'loud'");
}

TEST(Spans, DisabledSpanRecordsNothingAndBuildsNoFields)
{
    korvel_testing::LogCapture capture("info");
    bool fields_built = false;
    {
        auto span = Span::open(Level::Debug, "vellaio::file", "read", [&] {
            fields_built = true;
            return Fields{{"path", "x"}};
        });
        EXPECT_FALSE(span.is_recorded());
        auto scope = span.enter();
        KORVEL_INFO("vellaio::file", "inside");
    }
    EXPECT_FALSE(fields_built);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "vellaio::file: inside");
}

TEST(Spans, EventsNestUnderTheirSpansAcrossSuspensionOnAnotherThread)
{
    korvel_testing::LogCapture capture("trace");
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 4});
    auto inner = []() -> Task<void> {
        KORVEL_SPAN(Level::Debug, "vellaio::file", "create_dir_all", {"path", "/a"});
        auto work = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        (void)co_await run_blocking(std::move(work));
        KORVEL_INFO("vellaio::file", "made");
    };
    auto outer = [&]() -> Task<std::pair<std::thread::id, std::thread::id>> {
        KORVEL_SPAN(Level::Debug, "vellaio::file", "write_atomic", {"path", "/a/b"});
        auto const before = std::this_thread::get_id();
        // Hop threads: resume after blocking work, then after a timer.
        for (int i = 0; i < 8; ++i) {
            auto work = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
            (void)co_await run_blocking(std::move(work));
            co_await sleep_for(std::chrono::milliseconds(1));
        }
        co_await inner();
        KORVEL_INFO("vellaio::file", "done");
        co_return std::pair{before, std::this_thread::get_id()};
    };
    runtime.block_on(outer());
    auto const lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "write_atomic{path=/a/b}:create_dir_all{path=/a}: vellaio::file: made");
    EXPECT_EQ(lines[1], "write_atomic{path=/a/b}: vellaio::file: done");
}

TEST(Spans, ManyConcurrentOperationsKeepTheirOwnSpans)
{
    korvel_testing::LogCapture capture("trace");
    Runtime runtime({.worker_threads = 8, .max_blocking_threads = 8});
    auto op = [](int id) -> Task<void> {
        KORVEL_SPAN(Level::Debug, "t", "op", {"id", std::to_string(id)});
        for (int i = 0; i < 5; ++i) {
            auto work = [] {};
            (void)co_await run_blocking(std::move(work));
        }
        KORVEL_INFO("t", "end", {"id", std::to_string(id)});
    };
    std::latch done(32);
    // A coroutine lambda's captures die with the lambda object, so the spawned
    // work takes everything it needs as parameters.
    auto one = [](auto operation, int id, std::latch* latch) -> Task<void> {
        co_await operation(id);
        latch->count_down();
    };
    for (int id = 0; id < 32; ++id)
        asio::co_spawn(runtime.executor(), one(op, id, &done), asio::detached);
    done.wait();
    for (auto const& line : capture.lines()) {
        // "op{id=N}: t: end id=N" with the same N on both sides.
        auto const open = line.find("op{id=");
        auto const close = line.find('}');
        ASSERT_NE(open, std::string::npos) << line;
        auto const id = line.substr(open + 6, close - open - 6);
        EXPECT_TRUE(line.ends_with("end id=" + id)) << line;
    }
    EXPECT_EQ(capture.lines().size(), 32u);
}

} // namespace
} // namespace korvel_common::log
