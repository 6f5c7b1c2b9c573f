#include "strand_join.hpp"

#include "http/completion.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include <deque>
#include <memory>
#include <optional>

namespace korvel_net::download::detail {

namespace asio = boost::asio;

namespace {

NetError abandoned(std::string const& url)
{
    return NetError(error::ClientError(error::ClientError::Kind::Request, url,
                                       error::TransferFault(0, "operation abandoned")));
}

// Touched only on the strand.
struct JoinState {
    JoinState(Strand executor, std::size_t count, std::string failed_url)
        : strand(std::move(executor)), running(count, true), remaining(count), url(std::move(failed_url))
    {
        signals.resize(count);
    }

    void cancel_running()
    {
        for (std::size_t i = 0; i < signals.size(); ++i)
            if (running[i])
                signals[i].emit(asio::cancellation_type::terminal);
    }

    void finished(std::size_t index, std::exception_ptr thrown, NetResult<void> result)
    {
        running[index] = false;
        --remaining;
        if ((thrown || !result) && !failure) {
            failure = result ? abandoned(url) : std::move(result).error();
            cancel_running();
        }
        if (remaining == 0 && waiter)
            std::exchange(waiter, {})(true);
    }

    Strand strand;
    // Stable addresses: each coroutine's cancellation slot lives here.
    std::deque<asio::cancellation_signal> signals;
    std::vector<bool> running;
    std::size_t remaining;
    std::string url;
    std::optional<NetError> failure;
    korvel_net::detail::Completion<bool> waiter;
};

} // namespace

korvel_common::Task<NetResult<void>> join_on_strand(Strand strand, std::vector<korvel_common::Task<NetResult<void>>> tasks,
                                                    std::string url)
{
    auto state = std::make_shared<JoinState>(strand, tasks.size(), std::move(url));
    if (tasks.empty())
        co_return NetResult<void>();

    // Start them from the strand, so that no completion (and no cancellation
    // it sends) runs while the others are still being started.
    auto start = [state, tasks = std::move(tasks)]() mutable {
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            auto on_end = [state, i](std::exception_ptr thrown, NetResult<void> result) {
                state->finished(i, thrown, std::move(result));
            };
            asio::co_spawn(state->strand, std::move(tasks[i]),
                           asio::bind_cancellation_slot(state->signals[i].slot(),
                                                        asio::bind_executor(state->strand, std::move(on_end))));
        }
    };
    asio::dispatch(state->strand, std::move(start));

    auto initiation = [state](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // The caller gave up: stop what still runs, and keep waiting for it to end.
            slot.assign([state](asio::cancellation_type) {
                asio::dispatch(state->strand, [state] { state->cancel_running(); });
            });
        }
        korvel_net::detail::Completion<bool> done(std::move(handler));
        asio::dispatch(state->strand, [state, done = std::move(done)]() mutable {
            if (state->remaining == 0)
                done(true);
            else
                state->waiter = std::move(done);
        });
    };
    auto all_ended = asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(initiation),
                                                                                     asio::use_awaitable);
    co_await std::move(all_ended);
    // Every coroutine has ended: the state is no longer touched on the strand.
    if (state->failure)
        co_return std::unexpected(std::move(*state->failure));
    co_return NetResult<void>();
}

} // namespace korvel_net::download::detail
