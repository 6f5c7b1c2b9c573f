#pragma once

// Joining coroutines on the multi-threaded runtime.
//
// Coroutines started side by side on the runtime's executor run on any worker
// at the same moment. Cancelling one of them from another thread races with
// its own steps, and Asio's own joins (parallel groups, the `a || b` and
// `a && b` operators) do exactly that; Asio's co_spawn, asked to cancel a
// coroutine on another executor, queues the request with a pointer that is
// left dangling once the coroutine ends first. Both corrupt memory.
//
// `join_all` runs its members on one strand. Everything it does to them —
// starting them, recording their ends, cancelling the ones still running —
// happens on that strand, from state they share by ownership, and it cancels
// only members that have not ended. The awaiting coroutine is resumed on its
// own executor, never from inside the join.
//
// `on_strand` is the join of one: a task whose own joins (`a || b`, parallel
// groups) start their members on `this_coro::executor` runs them all on the
// strand, so they take turns with each other and with their cancellation.
// Every join in the launcher goes through one of the two:
//
//   co_await korvel_common::on_strand(std::move(read) || std::move(timeout));

#include "korvel_common/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel_common {

using Strand = asio::strand<asio::any_io_executor>;

// What a member of a join gives back: its value, or a placeholder for void.
template<typename T>
using JoinValue = std::conditional_t<std::is_void_v<T>, std::nullptr_t, T>;

// What `join_all` found: the indexes in the order their members ended, and per
// index the exception that ended the member (null when it returned) and its
// value (default-constructed when it threw).
template<typename T>
struct Joined {
    std::vector<std::size_t> order;
    std::vector<std::exception_ptr> thrown;
    std::vector<JoinValue<T>> results;
};

// Asked as each member ends: true cancels every member still running. Asked
// until it first says yes.
template<typename T>
using CancelOthers = std::function<bool(std::exception_ptr const&, JoinValue<T> const&)>;

namespace detail {

// Touched only on the strand.
template<typename T>
struct JoinState {
    JoinState(Strand executor, std::size_t count, CancelOthers<T> cancel)
        : strand(std::move(executor)), running(count, true), remaining(count), cancel_others(std::move(cancel))
    {
        signals.resize(count);
        thrown.resize(count);
        results.resize(count);
    }

    void cancel_running(asio::cancellation_type type)
    {
        for (std::size_t i = 0; i < signals.size(); ++i)
            if (running[i])
                signals[i].emit(type);
    }

    // True once every member has ended.
    bool finished(std::size_t index, std::exception_ptr exception, JoinValue<T> value)
    {
        running[index] = false;
        --remaining;
        order.push_back(index);
        thrown[index] = exception;
        results[index].emplace(std::move(value));
        if (!cancelling && cancel_others && cancel_others(thrown[index], *results[index])) {
            cancelling = true;
            cancel_running(asio::cancellation_type::terminal);
        }
        return remaining == 0;
    }

    Strand strand;
    // Stable addresses: each member's cancellation slot lives here.
    std::deque<asio::cancellation_signal> signals;
    std::vector<bool> running;
    std::size_t remaining;
    CancelOthers<T> cancel_others;
    bool cancelling = false;
    std::vector<std::size_t> order;
    std::vector<std::exception_ptr> thrown;
    std::vector<std::optional<JoinValue<T>>> results;
};

// Runs the members on the state's strand and resumes the caller once all have
// ended. The state holds what they left.
template<typename T>
Task<void> run_join(std::shared_ptr<JoinState<T>> state, std::vector<Task<T>> tasks)
{
    auto initiation = [state, tasks = std::move(tasks)](auto handler) mutable {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto resume = std::make_shared<BlockingState<void, Handler>>(std::move(handler), log::current_span());
        // The caller has suspended: this thread leaves its span until the
        // caller resumes.
        log::set_current_span(nullptr);
        if (slot.is_connected()) {
            // The caller gave up: stop what still runs; the wait lasts until it has ended.
            slot.assign([state](asio::cancellation_type type) {
                asio::dispatch(state->strand, [state, type] { state->cancel_running(type); });
            });
        }
        // Started from the strand, so that no member ends (and no
        // cancellation runs) while the others are still being started. The
        // members hold the caller's resumption, not the state: a runtime
        // that stops with members pending destroys them, and with them the
        // caller, leaving no cycle behind.
        auto start = [state, resume, tasks = std::move(tasks)]() mutable {
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                auto on_end = [state, resume, i](std::exception_ptr exception, auto... value) {
                    bool all_ended = false;
                    if constexpr (std::is_void_v<T>)
                        all_ended = state->finished(i, exception, nullptr);
                    else
                        all_ended = state->finished(i, exception, std::move(value)...);
                    if (all_ended)
                        resume->complete({});
                };
                asio::co_spawn(state->strand, std::move(tasks[i]),
                               asio::bind_cancellation_slot(state->signals[i].slot(),
                                                            asio::bind_executor(state->strand, std::move(on_end))));
            }
        };
        asio::dispatch(state->strand, std::move(start));
    };
    auto all_ended = asio::async_initiate<decltype(asio::use_awaitable), void(std::expected<void, IoError>)>(
        std::move(initiation), asio::use_awaitable);
    (void)co_await std::move(all_ended);
}

} // namespace detail

// Runs every task side by side on `strand` and waits until all have ended.
// Cancelling the caller cancels each member still running; the wait still
// lasts until they have ended.
template<typename T>
Task<Joined<T>> join_all(Strand strand, std::vector<Task<T>> tasks, CancelOthers<T> cancel_others = {})
{
    static_assert(std::is_default_constructible_v<JoinValue<T>>, "a member that throws leaves a default value");
    auto const count = tasks.size();
    if (count == 0)
        co_return Joined<T>{};
    auto state = std::make_shared<detail::JoinState<T>>(std::move(strand), count, std::move(cancel_others));
    co_await detail::run_join(state, std::move(tasks));
    // Every member has ended: nothing touches the state on the strand any more.
    Joined<T> joined{std::move(state->order), std::move(state->thrown), {}};
    joined.results.reserve(count);
    for (auto& value : state->results)
        joined.results.push_back(value ? std::move(*value) : JoinValue<T>{});
    co_return joined;
}

// The same on a strand of its own.
template<typename T>
Task<Joined<T>> join_all(std::vector<Task<T>> tasks, CancelOthers<T> cancel_others = {})
{
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await join_all(std::move(strand), std::move(tasks), std::move(cancel_others));
}

// Runs a task on a strand of its own and gives back what it returned or threw.
template<typename T>
Task<T> on_strand(Task<T> task)
{
    auto state = std::make_shared<detail::JoinState<T>>(asio::make_strand(co_await asio::this_coro::executor), 1,
                                                       CancelOthers<T>{});
    std::vector<Task<T>> one;
    one.push_back(std::move(task));
    co_await detail::run_join(state, std::move(one));
    if (state->thrown[0])
        std::rethrow_exception(state->thrown[0]);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->results[0]);
}

} // namespace korvel_common
