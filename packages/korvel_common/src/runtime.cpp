#include "korvel_common/runtime.hpp"

#include <boost/asio/steady_timer.hpp>

#include <system_error>
#include <thread>

namespace korvel_common {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : m_max_threads(max_threads == 0 ? 1 : max_threads), m_keep_alive(keep_alive)
{}

BlockingPool::~BlockingPool() { stop(); }

bool BlockingPool::submit(std::move_only_function<void()> task)
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_stopping) {
            m_queue.push_back(std::move(task));
            if (m_idle > 0) {
                m_wake.notify_one();
                return true;
            }
            if (m_threads >= m_max_threads || start_worker())
                return true;
            // No thread could be started: a worker that is still running takes
            // the task in time; with none, the task would wait forever.
            if (m_threads > 0)
                return true;
            task = std::move(m_queue.back());
            m_queue.pop_back();
        }
    }
    // Destroyed outside the lock: its destructor may report the failure.
    task = nullptr;
    return false;
}

bool BlockingPool::start_worker()
{
    // The system may refuse a thread (a process or thread limit): the count
    // must only ever include threads that exist, or stop() waits for ever.
    try {
        std::thread(&BlockingPool::worker_loop, this).detach();
    } catch (std::system_error const&) {
        return false;
    }
    ++m_threads; // the new worker blocks on m_mutex, held by the caller, until this is counted
    return true;
}

void BlockingPool::stop()
{
    std::deque<std::move_only_function<void()>> dropped;
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
        m_wake.notify_all();
    }
    dropped.clear();
    std::unique_lock lock(m_mutex);
    m_all_gone.wait(lock, [this] { return m_threads == 0; });
}

std::size_t BlockingPool::thread_count() const
{
    std::unique_lock lock(m_mutex);
    return m_threads;
}

void BlockingPool::worker_loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty() && !m_stopping) {
            ++m_idle;
            bool const woke = m_wake.wait_for(lock, m_keep_alive, [this] { return !m_queue.empty() || m_stopping; });
            --m_idle;
            if (!woke)
                break;
        }
        if (m_queue.empty())
            break; // stopping
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
    --m_threads;
    if (m_threads == 0)
        m_all_gone.notify_all();
}

namespace {

// Ties a runtime's blocking pool to its io_context so that run_blocking finds
// it from the awaiting coroutine's executor.
class BlockingService : public asio::execution_context::service {
public:
    using key_type = BlockingService;
    static inline asio::execution_context::id id;

    explicit BlockingService(asio::execution_context& context) : service(context) {}
    void shutdown() override {}

    std::shared_ptr<BlockingPool> pool;
};

std::shared_ptr<BlockingPool> fallback_pool()
{
    static auto pool = std::make_shared<BlockingPool>(64);
    return pool;
}

} // namespace

std::shared_ptr<BlockingPool> blocking_pool_for(asio::execution_context& context)
{
    if (asio::has_service<BlockingService>(context)) {
        if (auto pool = asio::use_service<BlockingService>(context).pool)
            return pool;
    }
    return fallback_pool();
}

IoError operation_abandoned() { return IoError::with_message(IoErrorKind::Interrupted, "operation abandoned"); }

Runtime::Runtime(RuntimeOptions options)
    : m_pool(std::make_shared<BlockingPool>(options.max_blocking_threads == 0 ? 1 : std::min<std::size_t>(options.max_blocking_threads, 64)))
    , m_guard(asio::make_work_guard(m_context))
{
    asio::make_service<BlockingService>(m_context).pool = m_pool;
    unsigned threads = options.worker_threads;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    m_workers.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { m_context.run(); });
    } catch (...) {
        // Join the workers already started before the members go away.
        shutdown();
        throw;
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown()
{
    if (m_shut_down.exchange(true))
        return;
    m_pool->stop();
    m_guard.reset();
    m_context.stop();
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration)
{
    auto span = log::current_span();
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    // Leave the span while suspended, so that other work on this thread does
    // not log under it; re-enter it on the thread that resumes us.
    log::set_current_span(nullptr);
    co_await timer.async_wait(asio::use_awaitable);
    log::set_current_span(std::move(span));
}

} // namespace korvel_common
