#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <mutex>

namespace korvel_db {

namespace {

constexpr std::string_view TARGET = "korvel_db::pool";

std::string registry_key(std::filesystem::path const& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute : canonical).lexically_normal().string();
}

// Which database files this process has a pool open on.
struct OpenRegistry {
    std::mutex mutex;
    std::map<std::string, int> counts;
};

OpenRegistry& open_registry()
{
    static OpenRegistry registry;
    return registry;
}

} // namespace

namespace detail {

class PoolState : public std::enable_shared_from_this<PoolState> {
public:
    PoolState(std::filesystem::path path, PoolOptions options, std::shared_ptr<korvel_common::BlockingPool> blocking)
        : m_path(std::move(path)), m_options(options), m_blocking(std::move(blocking)), m_key(registry_key(m_path))
    {
        auto& registry = open_registry();
        std::lock_guard lock(registry.mutex);
        ++registry.counts[m_key];
    }

    ~PoolState()
    {
        unregister();
        // Idle connections close here; leased ones hold the state alive.
        m_idle.clear();
    }

    std::expected<Lease, SqlError> acquire(bool on_blocking_thread);
    void give_back(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point created,
                   bool on_blocking_thread);
    void close();

    bool is_closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    std::size_t idle_count() const
    {
        std::lock_guard lock(m_mutex);
        return m_idle.size();
    }

    std::filesystem::path const& path() const { return m_path; }
    PoolOptions const& options() const { return m_options; }

private:
    struct Idle {
        std::unique_ptr<Connection> connection;
        std::chrono::steady_clock::time_point created;
        std::chrono::steady_clock::time_point last_used;
    };

    std::expected<std::unique_ptr<Connection>, SqlError> open_connection() const;
    void return_idle(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point created);
    void forget_one();
    void unregister()
    {
        if (m_unregistered.exchange(true))
            return;
        auto& registry = open_registry();
        std::lock_guard lock(registry.mutex);
        if (--registry.counts[m_key] <= 0)
            registry.counts.erase(m_key);
    }

    std::filesystem::path const m_path;
    PoolOptions const m_options;
    std::shared_ptr<korvel_common::BlockingPool> const m_blocking;
    std::string const m_key;
    std::atomic<bool> m_unregistered{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Tickets of the callers waiting, in arrival order: only the front one may take a connection.
    std::deque<std::uint64_t> m_waiters;
    std::uint64_t m_next_ticket = 0;
    std::deque<Idle> m_idle;
    std::size_t m_total = 0;
    bool m_closed = false;
};

std::expected<std::unique_ptr<Connection>, SqlError> PoolState::open_connection() const
{
    auto connection = Connection::open(m_path, m_options.connection);
    if (!connection)
        return connection;
    // The journal mode statement returns the mode in force as a row.
    if (auto wal = (*connection)->fetch_one<std::string>("PRAGMA journal_mode = WAL"); !wal)
        return std::unexpected(std::move(wal).error());
    if (auto keys = (*connection)->execute("PRAGMA foreign_keys = ON"); !keys)
        return std::unexpected(std::move(keys).error());
    return connection;
}

std::expected<Lease, SqlError> PoolState::acquire(bool on_blocking_thread)
{
    using Clock = std::chrono::steady_clock;
    auto const start = Clock::now();
    auto const deadline = start + m_options.acquire_timeout;
    std::vector<Idle> expired;
    std::optional<Idle> taken;
    {
        std::unique_lock lock(m_mutex);
        if (m_closed)
            return std::unexpected(SqlError::pool_closed());
        auto const ticket = m_next_ticket++;
        m_waiters.push_back(ticket);
        auto ready = [&] {
            return m_closed || (m_waiters.front() == ticket && (!m_idle.empty() || m_total < m_options.max_connections));
        };
        bool const got_turn = m_changed.wait_until(lock, deadline, ready);
        std::erase(m_waiters, ticket);
        if (!got_turn || m_closed) {
            // The next caller in line may be able to go now.
            m_changed.notify_all();
            if (m_closed)
                return std::unexpected(SqlError::pool_closed());
            return std::unexpected(SqlError::pool_timed_out());
        }
        auto const now = Clock::now();
        while (!m_idle.empty() && now - m_idle.front().last_used >= m_options.idle_timeout) {
            expired.push_back(std::move(m_idle.front()));
            m_idle.pop_front();
            --m_total;
        }
        if (!m_idle.empty()) {
            taken = std::move(m_idle.back());
            m_idle.pop_back();
        } else {
            ++m_total;
        }
        m_changed.notify_all();
    }
    expired.clear();

    std::unique_ptr<Connection> connection;
    auto created = Clock::now();
    if (taken) {
        bool const too_old = Clock::now() - taken->created >= m_options.max_lifetime;
        if (!too_old && (!m_options.test_before_acquire || taken->connection->ping())) {
            connection = std::move(taken->connection);
            created = taken->created;
        }
        taken.reset();
    }
    if (!connection) {
        auto opened = open_connection();
        if (!opened) {
            forget_one();
            return std::unexpected(std::move(opened).error());
        }
        connection = std::move(*opened);
    }
    auto const waited = Clock::now() - start;
    if (waited > m_options.slow_acquire) {
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
        KORVEL_WARN(TARGET, "acquiring a database connection was slow", {"elapsed_ms", std::to_string(millis)});
    }
    return Lease(shared_from_this(), std::move(connection), created, on_blocking_thread);
}

void PoolState::forget_one()
{
    std::lock_guard lock(m_mutex);
    --m_total;
    m_changed.notify_all();
}

void PoolState::return_idle(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point created)
{
    if (connection->in_transaction()) {
        // The rollback failed: the connection cannot be trusted any more.
        connection.reset();
        forget_one();
        return;
    }
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        --m_total;
        m_changed.notify_all();
        lock.unlock();
        connection.reset();
        return;
    }
    m_idle.push_back(Idle{std::move(connection), created, std::chrono::steady_clock::now()});
    m_changed.notify_all();
}

namespace {

// Rolls back an abandoned transaction on the blocking pool; if the pool drops
// the job unrun, the connection is closed (SQLite rolls back on close).
struct RollbackJob {
    std::shared_ptr<PoolState> state;
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point created;
    std::function<void(std::unique_ptr<Connection>, std::chrono::steady_clock::time_point)> finish;
    std::function<void()> forget;

    RollbackJob(std::shared_ptr<PoolState> owner, std::unique_ptr<Connection> leased,
                std::chrono::steady_clock::time_point made,
                std::function<void(std::unique_ptr<Connection>, std::chrono::steady_clock::time_point)> on_done,
                std::function<void()> on_dropped)
        : state(std::move(owner)), connection(std::move(leased)), created(made), finish(std::move(on_done)),
          forget(std::move(on_dropped))
    {}
    RollbackJob(RollbackJob&&) = default;
    ~RollbackJob()
    {
        if (connection) {
            connection.reset();
            forget();
        }
    }
    void operator()()
    {
        connection->rollback_quietly();
        finish(std::move(connection), created);
    }
};

} // namespace

void PoolState::give_back(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point created,
                          bool on_blocking_thread)
{
    if (connection->in_transaction()) {
        if (!on_blocking_thread && m_blocking) {
            auto self = shared_from_this();
            auto finish = [self](std::unique_ptr<Connection> c, std::chrono::steady_clock::time_point t) {
                self->return_idle(std::move(c), t);
            };
            auto forget = [self] { self->forget_one(); };
            m_blocking->submit(RollbackJob{self, std::move(connection), created, finish, forget});
            return;
        }
        connection->rollback_quietly();
    }
    return_idle(std::move(connection), created);
}

void PoolState::close()
{
    std::deque<Idle> closing;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        closing.swap(m_idle);
        m_total -= closing.size();
        m_changed.notify_all();
    }
    closing.clear();
    unregister();
}

} // namespace detail

Lease::Lease(std::shared_ptr<detail::PoolState> state, std::unique_ptr<Connection> connection,
             std::chrono::steady_clock::time_point created, bool on_blocking_thread)
    : m_state(std::move(state)), m_connection(std::move(connection)), m_created(created),
      m_on_blocking_thread(on_blocking_thread)
{}

Lease::Lease(Lease&& other) noexcept
    : m_state(std::move(other.m_state)), m_connection(std::move(other.m_connection)), m_created(other.m_created),
      m_on_blocking_thread(other.m_on_blocking_thread)
{}

Lease& Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        give_back();
        m_state = std::move(other.m_state);
        m_connection = std::move(other.m_connection);
        m_created = other.m_created;
        m_on_blocking_thread = other.m_on_blocking_thread;
    }
    return *this;
}

Lease::~Lease() { give_back(); }

void Lease::give_back()
{
    if (m_state && m_connection)
        m_state->give_back(std::move(m_connection), m_created, m_on_blocking_thread);
    m_state.reset();
}

std::expected<Pool, SqlError> Pool::open(std::filesystem::path path, PoolOptions options,
                                         std::shared_ptr<korvel_common::BlockingPool> blocking)
{
    auto state = std::make_shared<detail::PoolState>(std::move(path), options, std::move(blocking));
    Pool pool(state);
    // The pool exists only once one connection could be made.
    auto first = pool.acquire_blocking();
    if (!first) {
        state->close();
        return std::unexpected(std::move(first).error());
    }
    return pool;
}

std::expected<Lease, SqlError> Pool::acquire_blocking() const { return m_state->acquire(true); }

korvel_common::Task<std::expected<Lease, SqlError>> Pool::acquire() const
{
    auto job = [state = m_state]() { return state->acquire(false); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    if (!outcome)
        co_return std::unexpected(SqlError::io(std::move(outcome).error()));
    co_return std::move(*outcome);
}

void Pool::close() const { m_state->close(); }
bool Pool::is_closed() const { return m_state->is_closed(); }
std::filesystem::path const& Pool::path() const { return m_state->path(); }
PoolOptions const& Pool::options() const { return m_state->options(); }
std::size_t Pool::size() const { return m_state->size(); }
std::size_t Pool::idle_count() const { return m_state->idle_count(); }

korvel_common::Task<std::expected<Transaction, SqlError>> Transaction::begin(Pool const& pool)
{
    auto lease = co_await pool.acquire();
    if (!lease)
        co_return std::unexpected(std::move(lease).error());
    Transaction transaction(std::make_unique<Lease>(std::move(*lease)));
    auto begin = [](Connection& connection) { return connection.execute("BEGIN IMMEDIATE"); };
    auto begun = co_await transaction.run(std::move(begin));
    if (!begun)
        co_return std::unexpected(std::move(begun).error());
    co_return std::move(transaction);
}

korvel_common::Task<std::expected<void, SqlError>> Transaction::commit()
{
    auto commit = [](Connection& connection) -> std::expected<void, SqlError> {
        auto committed = connection.execute("COMMIT");
        if (!committed) {
            connection.rollback_quietly();
            return std::unexpected(std::move(committed).error());
        }
        return {};
    };
    auto result = co_await run(std::move(commit));
    m_lease.reset();
    co_return result;
}

namespace pool {

bool is_open(std::filesystem::path const& database_path)
{
    auto key = registry_key(database_path);
    auto& registry = open_registry();
    std::lock_guard lock(registry.mutex);
    return registry.counts.contains(key);
}

} // namespace pool

} // namespace korvel_db
