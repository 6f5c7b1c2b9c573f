#pragma once

// Running install steps side by side inside the calling task: a join that
// ends at the first failure (cancelling the others), and a bounded runner that
// keeps at most N steps of a list in flight and starts none once cancelled.

#include "korvel_mc/error.hpp"

#include <korvel_common/runtime.hpp>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace korvel_mc::install::detail {

namespace asio = boost::asio;
using korvel_common::Task;

// Cancels the rest of a parallel group once one operation fails (an error
// value, or an exception from an operation that was itself torn down).
struct CancelOnFailure {
    template<typename T>
    asio::cancellation_type_t operator()(std::exception_ptr const& thrown, T const& result) const
    {
        return thrown || !result.has_value() ? asio::cancellation_type::terminal : asio::cancellation_type::none;
    }
};

// The error that reached the caller of a join whose operation threw: only a
// torn-down operation does, so it counts as a failed background task.
inline MinecraftError thrown_error()
{
    return MinecraftError(korvel_common::IoError::background_task_failed());
}

// True once the calling coroutine has been asked to stop.
inline Task<bool> cancelled()
{
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Runs step(i) for every i below `count`, at most `limit` at once, a new one
// as soon as one ends; results land at their index. After a cancellation no
// new step starts; the skipped ones keep their default result.
template<typename R>
Task<std::vector<R>> run_bounded(std::size_t count, std::size_t limit, std::function<Task<R>(std::size_t)> step,
                                 R skipped)
{
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::vector<R> results;
    };
    auto shared = std::make_shared<Shared>();
    shared->results.assign(count, skipped);
    if (count == 0)
        co_return std::move(shared->results);

    auto worker = [](std::shared_ptr<Shared> shared, std::size_t count,
                     std::function<Task<R>(std::size_t)> const* step) -> Task<void> {
        while (true) {
            if (co_await cancelled())
                co_return;
            auto index = shared->next.fetch_add(1);
            if (index >= count)
                co_return;
            shared->results[index] = co_await (*step)(index);
        }
    };
    auto executor = co_await asio::this_coro::executor;
    using Operation = decltype(asio::co_spawn(executor, worker(shared, count, &step), asio::deferred));
    std::vector<Operation> workers;
    auto const n = std::min(limit, count);
    for (std::size_t i = 0; i < n; ++i)
        workers.push_back(asio::co_spawn(executor, worker(shared, count, &step), asio::deferred));
    auto group = asio::experimental::make_parallel_group(std::move(workers));
    auto [order, thrown] = co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    (void)thrown;
    co_return std::move(shared->results);
}

} // namespace korvel_mc::install::detail
