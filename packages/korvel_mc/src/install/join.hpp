#pragma once

// Running install steps side by side inside the calling task: a join that
// ends at the first failure (cancelling the others), and a bounded runner that
// keeps at most N steps of a list in flight and starts none once cancelled.
// Both run their steps on a strand (korvel_common/join.hpp says why).

#include "korvel_mc/error.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/runtime.hpp>

#include <boost/asio/cancellation_type.hpp>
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
    std::vector<Task<void>> workers;
    for (std::size_t i = 0, n = std::min(limit, count); i < n; ++i)
        workers.push_back(worker(shared, count, &step));
    (void)co_await korvel_common::join_all(std::move(workers));
    co_return std::move(shared->results);
}

} // namespace korvel_mc::install::detail
