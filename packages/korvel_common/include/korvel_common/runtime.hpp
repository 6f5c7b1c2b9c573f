#pragma once

// The process-wide asynchronous runtime: an io_context run by worker threads,
// and a separate bounded pool for blocking work. Blocking system calls never
// run on worker threads: `co_await run_blocking(fn)` hands them to the pool and
// resumes on the caller's executor.
//
// A task handed to the pool is never withdrawn. When the awaiting operation is
// abandoned (its cancellation slot fires, as the loser of a race does), the
// awaiter resumes at once with an "operation abandoned" error while the task
// runs to its end and its result is dropped. When the pool stops before a
// queued task starts, or a task ends by an exception, the awaiter gets the I/O
// error "background task failed" of kind Other.

#include "korvel_common/io_error.hpp"
#include "korvel_common/log.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvel_common {

namespace asio = boost::asio;

template<typename T>
using Task = asio::awaitable<T>;

// A bounded pool of threads for blocking work. Threads start on demand up to
// the bound and leave after they have been idle for a while, so an idle
// launcher holds no blocking threads.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    // Queues a task. When the pool has stopped the task is destroyed unrun and
    // false is returned.
    bool submit(std::move_only_function<void()> task);

    // Stops accepting work, destroys the queued tasks unrun and waits for the
    // running ones to end.
    void stop();

    std::size_t max_threads() const { return m_max_threads; }
    std::size_t thread_count() const;

private:
    void worker_loop();
    bool start_worker(); // with m_mutex held

    std::size_t const m_max_threads;
    std::chrono::milliseconds const m_keep_alive;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_all_gone;
    std::deque<std::move_only_function<void()>> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

struct RuntimeOptions {
    // Worker threads of the io_context; 0 picks the number of cores.
    unsigned worker_threads = 0;
    // The bound of the blocking pool.
    std::size_t max_blocking_threads = 64;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::io_context& context() { return m_context; }
    asio::any_io_executor executor() { return m_context.get_executor(); }
    BlockingPool& blocking_pool() { return *m_pool; }
    unsigned worker_threads() const { return static_cast<unsigned>(m_workers.size()); }

    // Stops the blocking pool (queued tasks fail), then the workers. Idempotent.
    void shutdown();

    // Runs an awaitable on the runtime and waits for it on the calling thread,
    // which must not be one of the runtime's own threads.
    template<typename T>
    T block_on(Task<T> task)
    {
        return asio::co_spawn(m_context, std::move(task), asio::use_future).get();
    }

private:
    asio::io_context m_context;
    std::shared_ptr<BlockingPool> m_pool;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    std::vector<std::thread> m_workers;
    std::atomic<bool> m_shut_down{false};
};

// The blocking pool that serves coroutines running on the given context: the
// runtime's own pool, or a process-wide fallback for a bare io_context.
std::shared_ptr<BlockingPool> blocking_pool_for(asio::execution_context& context);

// The error an awaiter gets when its operation was abandoned.
IoError operation_abandoned();

namespace detail {

template<typename R>
using BlockingResult = std::expected<R, IoError>;

template<typename R, typename Handler>
class BlockingState {
public:
    BlockingState(Handler handler, log::SpanRef span)
        : m_handler(std::move(handler))
        , m_work(asio::make_work_guard(asio::get_associated_executor(m_handler)))
        , m_span(std::move(span))
    {}

    // Delivers the result once; later calls (the abandoned task finishing, or
    // a cancellation after completion) are dropped.
    void complete(BlockingResult<R> result)
    {
        if (m_done.exchange(true))
            return;
        auto executor = m_work.get_executor();
        auto deliver = [handler = std::move(m_handler), work = std::move(m_work), span = m_span,
                        result = std::move(result)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            // Re-enter the awaiting operation's span on the thread that resumes it.
            log::SpanRef previous = log::current_span();
            log::set_current_span(span);
            std::move(handler)(std::move(result));
            log::set_current_span(std::move(previous));
        };
        asio::post(executor, std::move(deliver));
    }

private:
    Handler m_handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler>> m_work;
    log::SpanRef m_span;
    std::atomic<bool> m_done{false};
};

// Runs the function on a pool thread; if destroyed unrun, reports the failure.
template<typename R, typename Handler, typename F>
class BlockingJob {
public:
    BlockingJob(std::shared_ptr<BlockingState<R, Handler>> state, F fn)
        : m_state(std::move(state)), m_fn(std::move(fn))
    {}
    BlockingJob(BlockingJob&&) = default;
    BlockingJob& operator=(BlockingJob&&) = default;
    ~BlockingJob()
    {
        if (m_state)
            m_state->complete(std::unexpected(IoError::background_task_failed()));
    }

    void operator()()
    {
        auto state = std::move(m_state);
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(m_fn);
                state->complete({});
            } else {
                state->complete(std::invoke(m_fn));
            }
        } catch (...) {
            state->complete(std::unexpected(IoError::background_task_failed()));
        }
    }

private:
    std::shared_ptr<BlockingState<R, Handler>> m_state;
    F m_fn;
};

template<typename R>
struct BlockingInitiation {
    template<typename Handler, typename F>
    void operator()(Handler&& handler, F fn) const
    {
        using State = BlockingState<R, std::decay_t<Handler>>;
        auto& context = asio::query(asio::get_associated_executor(handler), asio::execution::context);
        auto pool = blocking_pool_for(context);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto state = std::make_shared<State>(std::forward<Handler>(handler), log::current_span());
        // The awaiting coroutine has suspended: this thread leaves its span
        // until the completion re-enters it wherever the coroutine resumes.
        log::set_current_span(nullptr);
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<State>(state)](asio::cancellation_type) {
                if (auto alive = weak.lock())
                    alive->complete(std::unexpected(operation_abandoned()));
            });
        }
        pool->submit(BlockingJob<R, std::decay_t<Handler>, F>(std::move(state), std::move(fn)));
    }
};

} // namespace detail

// Runs blocking work on the blocking pool. The function's own result is
// wrapped: failures of the pool itself come back as IoError.
template<typename F>
auto run_blocking(F fn) -> Task<std::expected<std::invoke_result_t<F&>, IoError>>
{
    using R = std::invoke_result_t<F&>;
    using Result = std::expected<R, IoError>;
    detail::BlockingInitiation<R> initiation;
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
        initiation, asio::use_awaitable, std::move(fn));
    Result result = co_await std::move(operation);
    co_return result;
}

// Waits for a duration on the caller's executor, keeping the caller's span.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

} // namespace korvel_common
