#include "korvel_common/runtime.hpp"
#include "korvel_common/join.hpp"
#include "korvel_common/result.hpp"

#include <korvel_testing/unprivileged.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <sys/resource.h>
#include <thread>

namespace korvel_common {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

Task<std::expected<int, IoError>> add_on_pool(int a, int b)
{
    auto work = [a, b] { return a + b; };
    co_return co_await run_blocking(std::move(work));
}

TEST(Runtime, BlockingWorkRunsOffTheWorkerThreadsAndResumesOnOne)
{
    Runtime runtime({.worker_threads = 2, .max_blocking_threads = 4});
    auto body = [&]() -> Task<bool> {
        auto const caller = std::this_thread::get_id();
        std::thread::id worker;
        auto work = [&worker] { worker = std::this_thread::get_id(); };
        auto result = co_await run_blocking(std::move(work));
        co_return result.has_value() && worker != caller && worker != std::thread::id{};
    };
    EXPECT_TRUE(runtime.block_on(body()));
    EXPECT_EQ(runtime.block_on(add_on_pool(2, 3)).value(), 5);
}

TEST(Runtime, PoolNeverRunsMoreThanItsBound)
{
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 3});
    std::atomic<int> running{0}, peak{0};
    auto one = [&]() -> Task<void> {
        auto work = [&] {
            int const now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(5ms);
            --running;
        };
        (void)co_await run_blocking(std::move(work));
    };
    auto all = [&]() -> Task<void> {
        for (int round = 0; round < 4; ++round)
            co_await on_strand(one() && one() && one() && one() && one());
    };
    runtime.block_on(all());
    EXPECT_LE(peak.load(), 3);
    EXPECT_GE(peak.load(), 2);
}

TEST(Runtime, ExceptionInBlockingWorkIsBackgroundTaskFailed)
{
    Runtime runtime({.worker_threads = 1, .max_blocking_threads = 1});
    auto body = []() -> Task<std::expected<int, IoError>> {
        auto work = []() -> int { throw std::runtime_error("boom"); };
        co_return co_await run_blocking(std::move(work));
    };
    auto result = runtime.block_on(body());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), IoErrorKind::Other);
    EXPECT_EQ(result.error().display(), "background task failed");
}

TEST(Runtime, QueuedTaskOfAStoppedPoolFailsAsBackgroundTaskFailed)
{
    Runtime runtime({.worker_threads = 2, .max_blocking_threads = 1});
    std::latch started(1), release(1);
    auto body = [&]() -> Task<std::string> {
        auto first = [&] {
            started.count_down();
            release.wait();
        };
        auto second = [] { return 1; };
        auto blocker = [&]() -> Task<void> { (void)co_await run_blocking(std::move(first)); };
        auto queued = [&]() -> Task<std::string> {
            auto r = co_await run_blocking(std::move(second));
            co_return r ? std::string("ran") : r.error().display();
        };
        auto stopper = [&]() -> Task<void> {
            auto stop = [&] {
                started.wait();
                // The pool has one thread, busy with `first`: `second` is still queued.
                std::thread([&] {
                    std::this_thread::sleep_for(20ms);
                    release.count_down();
                }).detach();
                runtime.blocking_pool().stop();
            };
            std::thread(std::move(stop)).detach();
            co_return;
        };
        auto text = co_await on_strand(blocker() && queued() && stopper());
        co_return text;
    };
    // The pool stops only after `second` was queued, since `first` holds its only thread.
    EXPECT_EQ(runtime.block_on(body()), "background task failed");
}

TEST(Runtime, APoolThatCannotStartAThreadRefusesTheTaskInsteadOfHanging)
{
    if (!korvel_testing::running_as_root())
        GTEST_SKIP() << "needs root to run as a user whose process limit can be lowered";
    auto outcome = korvel_testing::run_unprivileged([](auto const& report) {
        // The user may have no process beyond this one: every new thread is refused.
        rlimit const none{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            return 2;
        bool destroyed_unrun = false;
        struct Task {
            bool* destroyed;
            bool ran = false;
            Task(bool* d) : destroyed(d) {}
            Task(Task&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
            ~Task()
            {
                if (destroyed && !ran)
                    *destroyed = true;
            }
            void operator()() { ran = true; }
        };
        std::string text;
        {
            BlockingPool pool(2);
            text = pool.submit(Task(&destroyed_unrun)) ? "accepted" : "refused";
            text += destroyed_unrun ? ", dropped" : ", kept";
            text += ", threads " + std::to_string(pool.thread_count());
        } // stop() must return at once
        report(text);
        return 0;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "refused, dropped, threads 0");
}

TEST(Runtime, AbandonedBlockingTaskStillRunsToItsEnd)
{
    Runtime runtime({.worker_threads = 2, .max_blocking_threads = 2});
    std::atomic<bool> finished{false};
    auto body = [&]() -> Task<bool> {
        auto slow = [&] {
            std::this_thread::sleep_for(100ms);
            finished = true;
        };
        auto race = co_await on_strand(run_blocking(std::move(slow)) || sleep_for(5ms));
        // The timer won; the blocking call was abandoned without waiting for it.
        co_return race.index() == 1 && !finished.load();
    };
    EXPECT_TRUE(runtime.block_on(body()));
    for (int i = 0; i < 100 && !finished; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(finished.load());
}

TEST(Runtime, ManyBlockingCallsOnASmallPoolComplete)
{
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 4});
    std::atomic<int> done{0};
    auto body = [&]() -> Task<void> {
        auto one = [&]() -> Task<void> {
            auto work = [&] { ++done; };
            (void)co_await run_blocking(std::move(work));
        };
        for (int i = 0; i < 50; ++i)
            co_await on_strand(one() && one());
    };
    runtime.block_on(body());
    EXPECT_EQ(done.load(), 100);
}

} // namespace
} // namespace korvel_common
