#include "korvel_common/join.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvel_common {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// A member that takes a few turns and notes whether another member of its
// join was running at the same time. The last one fails, which cancels the
// rest from whichever thread runs it.
struct Members {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    Task<bool> member(int index)
    {
        for (int turn = 0; turn < 3; ++turn) {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::yield();
            inside.fetch_sub(1);
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
        co_return index != 15;
    }

    Task<std::size_t> join()
    {
        auto executor = co_await asio::this_coro::executor;
        using Operation = decltype(asio::co_spawn(executor, member(0), asio::deferred));
        std::vector<Operation> members;
        for (int i = 0; i < 16; ++i)
            members.push_back(asio::co_spawn(executor, member(i), asio::deferred));
        auto group = asio::experimental::make_parallel_group(std::move(members));
        auto cancel_on_failure = [](std::exception_ptr const&, bool ok) {
            return ok ? asio::cancellation_type::none : asio::cancellation_type::terminal;
        };
        auto [order, thrown, results] = co_await group.async_wait(cancel_on_failure, asio::use_awaitable);
        (void)thrown;
        (void)results;
        co_return order.size();
    }
};

// Without the strand this loop corrupts memory within a few hundred rounds on
// four workers (the sanitizer build reports it).
TEST(OnStrand, MembersOfAJoinTakeTurnsAndTheJoinOutlivesNoneOfThem)
{
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 1});
    Members members;
    auto rounds = [&]() -> Task<int> {
        int joined = 0;
        for (int round = 0; round < 300; ++round)
            joined += (co_await on_strand(members.join()) == 16) ? 1 : 0;
        co_return joined;
    };
    EXPECT_EQ(runtime.block_on(rounds()), 300);
    EXPECT_FALSE(members.overlapped.load());
}

TEST(OnStrand, ValuesAndFailuresComeBackAndCancellingTheCallerReachesTheTask)
{
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 1});
    auto value = []() -> Task<int> { co_return 7; };
    EXPECT_EQ(runtime.block_on(on_strand(value())), 7);

    auto throws = []() -> Task<void> {
        throw std::runtime_error("boom");
        co_return;
    };
    EXPECT_THROW(runtime.block_on(on_strand(throws())), std::runtime_error);

    // The long sleep loses the race: it is cancelled through the strand.
    auto race = []() -> Task<std::size_t> {
        auto outcome = co_await on_strand(on_strand(sleep_for(30s)) || sleep_for(10ms));
        co_return outcome.index();
    };
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(runtime.block_on(race()), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(JoinAll, EveryTaskRunsToItsEndWithItsValueOrExceptionAtItsIndex)
{
    Runtime runtime({.worker_threads = 4, .max_blocking_threads = 1});
    auto task = [](int index) -> Task<int> {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        if (index == 2)
            throw std::runtime_error("boom");
        co_return index * 10;
    };
    auto body = [&]() -> Task<Joined<int>> {
        std::vector<Task<int>> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back(task(i));
        co_return co_await join_all(std::move(tasks));
    };
    auto joined = runtime.block_on(body());
    ASSERT_EQ(joined.order.size(), 4u);
    EXPECT_EQ(joined.results, (std::vector<int>{0, 10, 0, 30}));
    EXPECT_TRUE(joined.thrown[2]);
    EXPECT_FALSE(joined.thrown[0] || joined.thrown[1] || joined.thrown[3]);

    // Nothing to join ends at once rather than never.
    EXPECT_TRUE(runtime.block_on(join_all(std::vector<Task<void>>{})).order.empty());
}

// Joins nest (an install joins downloads that join their parts): a strand
// over a strand would run the whole tree one step at a time.
TEST(JoinAll, AFreshStrandIsNeverMadeOverAnotherStrand)
{
    Runtime runtime({.worker_threads = 1, .max_blocking_threads = 1});
    auto outer = fresh_strand(runtime.executor());
    auto inner = fresh_strand(asio::any_io_executor(fresh_strand(asio::any_io_executor(outer))));
    EXPECT_EQ(inner.get_inner_executor(), runtime.executor());
    EXPECT_NE(inner, outer);
}

// A runtime that stops while joins wait takes their callers down with it:
// nothing keeps a caller's frame alive once its members are gone.
TEST(JoinAll, JoinsStillWaitingWhenTheRuntimeStopsLeaveNothingBehind)
{
    std::weak_ptr<int> joined_caller, strand_caller;
    {
        Runtime runtime({.worker_threads = 2, .max_blocking_threads = 1});
        auto waits_for_a_join = [](std::shared_ptr<int> token) -> Task<void> {
            std::vector<Task<void>> members;
            members.push_back(sleep_for(1h));
            members.push_back(sleep_for(1h));
            (void)co_await join_all(std::move(members));
            (void)token;
        };
        auto waits_on_a_strand = [](std::shared_ptr<int> token) -> Task<void> {
            co_await on_strand(sleep_for(1h));
            (void)token;
        };
        auto first = std::make_shared<int>(1);
        auto second = std::make_shared<int>(2);
        joined_caller = first;
        strand_caller = second;
        asio::co_spawn(runtime.executor(), waits_for_a_join(std::move(first)), asio::detached);
        asio::co_spawn(runtime.executor(), waits_on_a_strand(std::move(second)), asio::detached);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(joined_caller.expired());
    EXPECT_TRUE(strand_caller.expired());
}

} // namespace
} // namespace korvel_common
