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
// `join_all` runs each member on a strand (its own, or one they share). It
// starts them, records their ends and decides on cancellation on a strand of
// the join, from state they share by ownership; a cancellation is carried to
// a member on the member's strand, and only while it has not ended. The
// awaiting coroutine is resumed on its own executor, never from inside the
// join.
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

#include <atomic>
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

// A new strand over the executor beneath the caller's strands. A strand made
// over another strand would run everything through the outer one, one step at
// a time across the whole tree of joins.
inline Strand fresh_strand(asio::any_io_executor executor)
{
    while (auto const* strand = executor.target<Strand>())
        executor = strand->get_inner_executor();
    return asio::make_strand(executor);
}

namespace detail {

// The bookkeeping of a join runs on its own strand; each member runs on its
// member strand, and a cancellation is carried to a member on that strand, so
// that it never meets the member's own steps.
template<typename T>
struct JoinState : std::enable_shared_from_this<JoinState<T>> {
    JoinState(Strand join_strand, std::vector<Strand> strands, CancelOthers<T> cancel)
        : strand(std::move(join_strand))
        , member_strands(std::move(strands))
        , signals(member_strands.size())
        , running(member_strands.size())
        , cancel_others(std::move(cancel))
        , thrown(member_strands.size())
        , results(member_strands.size())
    {
        for (auto& flag : running)
            flag.store(true);
    }

    // On the join strand.
    void cancel_running(asio::cancellation_type type)
    {
        for (std::size_t i = 0; i < signals.size(); ++i) {
            if (!running[i].load())
                continue;
            asio::dispatch(member_strands[i], [self = this->shared_from_this(), i, type] {
                if (self->running[i].load())
                    self->signals[i].emit(type);
            });
        }
    }

    // On the join strand. True once every member has ended.
    bool finished(std::size_t index, std::exception_ptr exception, JoinValue<T> value)
    {
        running[index].store(false);
        order.push_back(index);
        thrown[index] = exception;
        results[index].emplace(std::move(value));
        if (!cancelling && cancel_others && cancel_others(thrown[index], *results[index])) {
            cancelling = true;
            cancel_running(asio::cancellation_type::terminal);
        }
        return order.size() == member_strands.size();
    }

    Strand strand;
    std::vector<Strand> member_strands;
    // Stable addresses: each member's cancellation slot lives here.
    std::deque<asio::cancellation_signal> signals;
    std::deque<std::atomic<bool>> running;
    CancelOthers<T> cancel_others;
    bool cancelling = false;
    std::vector<std::size_t> order;
    std::vector<std::exception_ptr> thrown;
    std::vector<std::optional<JoinValue<T>>> results;
};

// Runs the members and resumes the caller once all have ended. The state
// holds what they left.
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
        // Started from the join strand, so that no member's end (and no
        // cancellation) is handled while the others are still being started.
        // The members hold the caller's resumption, not the state: a runtime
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
                asio::co_spawn(state->member_strands[i], std::move(tasks[i]),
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

template<typename T>
Task<Joined<T>> join(Strand join_strand, std::vector<Strand> member_strands, std::vector<Task<T>> tasks,
                     CancelOthers<T> cancel_others)
{
    static_assert(std::is_default_constructible_v<JoinValue<T>>, "a member that throws leaves a default value");
    auto const count = tasks.size();
    if (count == 0)
        co_return Joined<T>{};
    auto state =
        std::make_shared<JoinState<T>>(std::move(join_strand), std::move(member_strands), std::move(cancel_others));
    co_await run_join(state, std::move(tasks));
    // Every member has ended: nothing touches the state on a strand any more.
    Joined<T> joined{std::move(state->order), std::move(state->thrown), {}};
    joined.results.reserve(count);
    for (auto& value : state->results)
        joined.results.push_back(value ? std::move(*value) : JoinValue<T>{});
    co_return joined;
}

} // namespace detail

// Runs every task side by side, each on a strand of its own, and waits until
// all have ended. Cancelling the caller cancels each member still running;
// the wait still lasts until they have ended.
template<typename T>
Task<Joined<T>> join_all(std::vector<Task<T>> tasks, CancelOthers<T> cancel_others = {})
{
    auto executor = co_await asio::this_coro::executor;
    std::vector<Strand> strands;
    strands.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        strands.push_back(fresh_strand(executor));
    co_return co_await detail::join(fresh_strand(executor), std::move(strands), std::move(tasks),
                                    std::move(cancel_others));
}

// The same with every member on `strand`, for members that share state
// touched only there.
template<typename T>
Task<Joined<T>> join_all(Strand strand, std::vector<Task<T>> tasks, CancelOthers<T> cancel_others = {})
{
    std::vector<Strand> strands(tasks.size(), strand);
    co_return co_await detail::join(std::move(strand), std::move(strands), std::move(tasks), std::move(cancel_others));
}

// Runs a task on a strand of its own and gives back what it returned or threw.
template<typename T>
Task<T> on_strand(Task<T> task)
{
    auto executor = co_await asio::this_coro::executor;
    auto state = std::make_shared<detail::JoinState<T>>(fresh_strand(executor),
                                                       std::vector<Strand>{fresh_strand(executor)},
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
