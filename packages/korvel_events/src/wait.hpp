#pragma once

// One waiter parked on a state guarded by its own mutex: the bus receiver and
// the reply slot each park at most one coroutine and wake it when their state
// changes. The waiter's executor is kept busy (outstanding work) while parked.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>

#include <memory>
#include <mutex>
#include <optional>

namespace korvel_events::detail {

namespace asio = boost::asio;

struct ParkedWaiter {
    asio::any_completion_handler<void()> handler;
    asio::any_io_executor work;
};

// Resumes a parked waiter on its own executor; call without the state's lock held.
inline void resume(std::optional<ParkedWaiter> waiter)
{
    if (!waiter)
        return;
    auto executor = std::move(waiter->work);
    asio::post(executor, std::move(waiter->handler));
}

// State needs: `std::mutex mutex`, `std::optional<ParkedWaiter> waiter`, and
// `bool ready_locked() const` telling whether waiting is over.
template<typename State>
struct ParkInitiation {
    std::shared_ptr<State> state;

    template<typename Handler>
    void operator()(Handler&& handler) const
    {
        // The awaiting coroutine has suspended: this thread leaves its span.
        korvel_common::log::set_current_span(nullptr);
        asio::any_io_executor executor = asio::get_associated_executor(handler);
        auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        std::unique_lock lock(state->mutex);
        if (state->ready_locked()) {
            lock.unlock();
            asio::post(work, std::forward<Handler>(handler));
            return;
        }
        state->waiter.emplace(ParkedWaiter{asio::any_completion_handler<void()>(std::forward<Handler>(handler)), work});
    }
};

// Waits until the state is ready.
template<typename State>
korvel_common::Task<void> park(std::shared_ptr<State> state)
{
    auto span = korvel_common::log::current_span();
    ParkInitiation<State> initiation{std::move(state)};
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation), asio::use_awaitable);
    co_await std::move(operation);
    // Re-enter the waiting operation's span on the thread that resumed it.
    korvel_common::log::set_current_span(std::move(span));
}

} // namespace korvel_events::detail
