#pragma once

// The database pool: at most four connections to one file, handed out to
// callers in the order they asked, each used by one blocking task at a time.
// A handle is cheap to copy; every copy shares the connections, and the last
// copy to go closes them.

#include "korvel_db/connection.hpp"
#include "korvel_db/db_error.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <type_traits>

namespace korvel_db {

struct PoolOptions {
    std::size_t max_connections = 4;
    // A caller still waiting for a connection after this long fails with PoolTimedOut.
    std::chrono::milliseconds acquire_timeout{30'000};
    // Handing out a connection that took longer than this is logged as a warning.
    std::chrono::milliseconds slow_acquire{2'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    bool test_before_acquire = true;
    ConnectionOptions connection{};
};

struct Migration;

namespace detail {
class PoolState;
}

// A connection taken from the pool; it goes back when the lease ends. A
// transaction still open then is rolled back before anyone else gets it.
class Lease {
public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(Lease const&) = delete;
    ~Lease();

    Connection& connection() { return *m_connection; }

private:
    friend class detail::PoolState;
    Lease(std::shared_ptr<detail::PoolState> state, std::unique_ptr<Connection> connection,
          std::chrono::steady_clock::time_point created, bool on_blocking_thread);
    void give_back();

    std::shared_ptr<detail::PoolState> m_state;
    std::unique_ptr<Connection> m_connection;
    std::chrono::steady_clock::time_point m_created;
    bool m_on_blocking_thread;
};

class Pool {
public:
    // An empty handle, only so that results holding a pool can cross
    // co_spawn (which default-constructs them); use one from open or connect.
    Pool() = default;

    // Opens the pool and its first connection (blocking). The connection is
    // set up as every later one: busy time-out, WAL journal, foreign keys on.
    // `blocking` is where a lease dropped on a worker thread rolls back an
    // open transaction; without one it rolls back where it is dropped.
    static std::expected<Pool, SqlError> open(std::filesystem::path path, PoolOptions options = {},
                                              std::shared_ptr<korvel_common::BlockingPool> blocking = nullptr);

    // Waits (blocking) for a connection, in arrival order, for at most the acquire time-out.
    std::expected<Lease, SqlError> acquire_blocking() const;
    korvel_common::Task<std::expected<Lease, SqlError>> acquire() const;

    // Runs `fn(Connection&)` on a pooled connection inside one blocking task.
    // `fn` returns std::expected<R, SqlError>.
    template<typename F>
    auto run(F fn) const -> korvel_common::Task<typename std::invoke_result_t<F&, Connection&>>
    {
        using Result = std::invoke_result_t<F&, Connection&>;
        auto job = [pool = *this, fn = std::move(fn)]() mutable -> Result {
            auto lease = pool.acquire_blocking();
            if (!lease)
                return std::unexpected(std::move(lease).error());
            return fn(lease->connection());
        };
        auto outcome = co_await korvel_common::run_blocking(std::move(job));
        if (!outcome)
            co_return std::unexpected(SqlError::io(std::move(outcome).error()));
        co_return std::move(*outcome);
    }

    // As `run`, inside one write transaction (BEGIN IMMEDIATE ... COMMIT): the
    // first failure rolls everything back and is returned.
    template<typename F>
    auto run_in_transaction(F fn) const -> korvel_common::Task<typename std::invoke_result_t<F&, Connection&>>
    {
        using Result = std::invoke_result_t<F&, Connection&>;
        auto body = [fn = std::move(fn)](Connection& connection) mutable -> Result {
            if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun)
                return std::unexpected(std::move(begun).error());
            Result result = fn(connection);
            if (!result) {
                connection.rollback_quietly();
                return result;
            }
            if (auto committed = connection.execute("COMMIT"); !committed) {
                connection.rollback_quietly();
                return std::unexpected(std::move(committed).error());
            }
            return result;
        };
        co_return co_await run(std::move(body));
    }

    // Closes idle connections and refuses new acquires; leased connections close when returned.
    void close() const;
    bool is_closed() const;

    std::filesystem::path const& path() const;
    PoolOptions const& options() const;
    // Connections open now, leased or idle.
    std::size_t size() const;
    std::size_t idle_count() const;

private:
    explicit Pool(std::shared_ptr<detail::PoolState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::PoolState> m_state;
};

// A transaction held across awaits: its statements run on one leased
// connection. Dropping it without commit rolls it back.
class Transaction {
public:
    static korvel_common::Task<std::expected<Transaction, SqlError>> begin(Pool const& pool);

    template<typename F>
    auto run(F fn) -> korvel_common::Task<typename std::invoke_result_t<F&, Connection&>>
    {
        using Result = std::invoke_result_t<F&, Connection&>;
        auto job = [connection = &m_lease->connection(), fn = std::move(fn)]() mutable -> Result {
            return fn(*connection);
        };
        auto outcome = co_await korvel_common::run_blocking(std::move(job));
        if (!outcome)
            co_return std::unexpected(SqlError::io(std::move(outcome).error()));
        co_return std::move(*outcome);
    }

    korvel_common::Task<std::expected<void, SqlError>> commit();

private:
    explicit Transaction(std::unique_ptr<Lease> lease) : m_lease(std::move(lease)) {}
    std::unique_ptr<Lease> m_lease;
};

namespace pool {

// Opens the launcher's database: creates the folder, opens the pool, takes a
// snapshot when an existing database has pending migrations, migrates, and
// logs "database ready".
korvel_common::Task<std::expected<Pool, DbError>> connect(std::filesystem::path database_path);
korvel_common::Task<std::expected<Pool, DbError>> connect(std::filesystem::path database_path, PoolOptions options,
                                                          std::span<Migration const> migrations);

// True while a pool of this process is open on the database file (compared
// by canonical path). Restore and reset refuse to touch an open database.
bool is_open(std::filesystem::path const& database_path);

} // namespace pool

} // namespace korvel_db
