#pragma once

// A thin RAII layer over one SQLite connection: prepared statements kept in a
// per-connection cache, arguments bound in placeholder order, rows decoded by
// column position. Every call blocks; the pool runs them on the blocking pool.

#include "korvel_db/sql_error.hpp"

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvel_db {

struct ConnectionOptions {
    // How long a statement keeps retrying while another connection holds the lock.
    std::chrono::milliseconds busy_timeout{30'000};
    // Prepared statements kept per connection.
    std::size_t statement_cache = 100;
};

using Blob = std::span<std::uint8_t const>;

// One result row, valid until the statement steps again.
class RowView {
public:
    explicit RowView(sqlite3_stmt* statement) : m_statement(statement) {}

    int column_count() const;
    bool is_null(int index) const;

    // Reads a column; a NULL in a non-optional type or a value of another
    // storage class fails with a ColumnDecode error naming the position.
    template<typename T>
    std::expected<T, SqlError> get(int index) const
    {
        T value{};
        auto read = read_column(index, value);
        if (!read)
            return std::unexpected(std::move(read).error());
        return value;
    }

private:
    std::expected<void, SqlError> read_column(int index, std::int64_t& out) const;
    std::expected<void, SqlError> read_column(int index, std::optional<std::int64_t>& out) const;
    std::expected<void, SqlError> read_column(int index, double& out) const;
    std::expected<void, SqlError> read_column(int index, std::optional<double>& out) const;
    std::expected<void, SqlError> read_column(int index, std::string& out) const;
    std::expected<void, SqlError> read_column(int index, std::optional<std::string>& out) const;
    std::expected<void, SqlError> read_column(int index, std::vector<std::uint8_t>& out) const;

    sqlite3_stmt* m_statement;
};

// Reads columns 0..n-1 into the given fields, in order; the first failure ends it.
template<typename... T>
std::expected<void, SqlError> read_columns(RowView const& row, T&... fields)
{
    std::expected<void, SqlError> result;
    int index = 0;
    auto read_one = [&row, &result, &index](auto& field) {
        if (!result)
            return;
        using Field = std::remove_cvref_t<decltype(field)>;
        auto value = row.get<Field>(index++);
        if (!value)
            result = std::unexpected(std::move(value).error());
        else
            field = std::move(*value);
    };
    (read_one(fields), ...);
    return result;
}

// A row record decodes itself from a row by position.
template<typename T>
concept FromRow = requires(RowView const& row) {
    { T::from_row(row) } -> std::same_as<std::expected<T, SqlError>>;
};

template<typename T>
std::expected<T, SqlError> decode_row(RowView const& row)
{
    if constexpr (FromRow<T>)
        return T::from_row(row);
    else
        return row.get<T>(0);
}

class Connection;

// A prepared statement borrowed from the connection's cache; it is reset and
// its bindings cleared when the handle ends.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(Statement const&) = delete;
    ~Statement();

    std::expected<void, SqlError> bind(int index, std::int64_t value);
    std::expected<void, SqlError> bind(int index, int value) { return bind(index, std::int64_t{value}); }
    std::expected<void, SqlError> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    std::expected<void, SqlError> bind(int index, double value);
    std::expected<void, SqlError> bind(int index, std::string_view value);
    std::expected<void, SqlError> bind(int index, std::string const& value) { return bind(index, std::string_view(value)); }
    std::expected<void, SqlError> bind(int index, char const* value) { return bind(index, std::string_view(value)); }
    std::expected<void, SqlError> bind(int index, Blob value);
    std::expected<void, SqlError> bind(int index, std::nullopt_t);
    template<typename T>
    std::expected<void, SqlError> bind(int index, std::optional<T> const& value)
    {
        if (!value)
            return bind(index, std::nullopt);
        return bind(index, *value);
    }

    // Binds the arguments to placeholders 1..n in order.
    template<typename... Args>
    std::expected<void, SqlError> bind_all(Args const&... args)
    {
        std::expected<void, SqlError> result;
        int index = 0;
        ((result.has_value() ? (void)(result = bind(++index, args)) : (void)0), ...);
        return result;
    }

    // Runs the statement to its next row: true when a row is there.
    std::expected<bool, SqlError> step();
    // Steps past every remaining row.
    std::expected<void, SqlError> run_to_end()
    {
        while (true) {
            auto stepped = step();
            if (!stepped)
                return std::unexpected(std::move(stepped).error());
            if (!*stepped)
                return {};
        }
    }
    RowView row() const { return RowView(m_statement); }

private:
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* statement, bool owned);

    Connection* m_connection;
    sqlite3_stmt* m_statement;
    bool m_owned;
};

class Connection {
public:
    // Opens (creating when missing) the database file read-write.
    static std::expected<std::unique_ptr<Connection>, SqlError> open(std::filesystem::path const& path,
                                                                     ConnectionOptions const& options = {});
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    // Prepares a statement, or takes it from the cache.
    std::expected<Statement, SqlError> prepare(std::string_view sql);

    // A prepared statement with the arguments bound to placeholders 1..n.
    template<typename... Args>
    std::expected<Statement, SqlError> prepare_bound(std::string_view sql, Args const&... args)
    {
        auto statement = prepare(sql);
        if (!statement)
            return std::unexpected(std::move(statement).error());
        if (auto bound = statement->bind_all(args...); !bound)
            return std::unexpected(std::move(bound).error());
        return statement;
    }

    // Runs a script of statements without arguments.
    std::expected<void, SqlError> execute_script(std::string_view sql);

    // Runs one statement to its end; the number of rows it changed.
    template<typename... Args>
    std::expected<std::int64_t, SqlError> execute(std::string_view sql, Args const&... args)
    {
        auto statement = prepare_bound(sql, args...);
        if (!statement)
            return std::unexpected(std::move(statement).error());
        if (auto ran = statement->run_to_end(); !ran)
            return std::unexpected(std::move(ran).error());
        return changes();
    }

    // Streams the rows: `on_row` gets each decoded row in order; the first
    // failure (of the statement, of decoding, or returned by `on_row`) ends it.
    template<typename T, typename OnRow, typename... Args>
    std::expected<void, SqlError> for_each(std::string_view sql, OnRow&& on_row, Args const&... args)
    {
        auto statement = prepare_bound(sql, args...);
        if (!statement)
            return std::unexpected(std::move(statement).error());
        while (true) {
            auto stepped = statement->step();
            if (!stepped)
                return std::unexpected(std::move(stepped).error());
            if (!*stepped)
                return {};
            auto decoded = decode_row<T>(statement->row());
            if (!decoded)
                return std::unexpected(std::move(decoded).error());
            if (auto kept = on_row(std::move(*decoded)); !kept)
                return kept;
        }
    }

    template<typename T, typename... Args>
    std::expected<std::vector<T>, SqlError> fetch_all(std::string_view sql, Args const&... args)
    {
        std::vector<T> rows;
        auto collect = [&rows](T row) -> std::expected<void, SqlError> {
            rows.push_back(std::move(row));
            return {};
        };
        if (auto streamed = for_each<T>(sql, collect, args...); !streamed)
            return std::unexpected(std::move(streamed).error());
        return rows;
    }

    // The first row, or none.
    template<typename T, typename... Args>
    std::expected<std::optional<T>, SqlError> fetch_optional(std::string_view sql, Args const&... args)
    {
        auto statement = prepare_bound(sql, args...);
        if (!statement)
            return std::unexpected(std::move(statement).error());
        auto stepped = statement->step();
        if (!stepped)
            return std::unexpected(std::move(stepped).error());
        if (!*stepped)
            return std::optional<T>{};
        auto decoded = decode_row<T>(statement->row());
        if (!decoded)
            return std::unexpected(std::move(decoded).error());
        // Runs the statement to its end so that a RETURNING write completes.
        if (auto ran = statement->run_to_end(); !ran)
            return std::unexpected(std::move(ran).error());
        return std::optional<T>(std::move(*decoded));
    }

    // The first row; none is the "no rows returned" error.
    template<typename T, typename... Args>
    std::expected<T, SqlError> fetch_one(std::string_view sql, Args const&... args)
    {
        auto row = fetch_optional<T>(sql, args...);
        if (!row)
            return std::unexpected(std::move(row).error());
        if (!*row)
            return std::unexpected(SqlError::row_not_found());
        return std::move(**row);
    }

    // Rows changed by the last statement.
    std::int64_t changes() const;
    // True while a transaction is open on this connection.
    bool in_transaction() const;
    // Rolls back an open transaction; failures are ignored (the connection is then closed by its owner).
    void rollback_quietly();
    // A cheap round trip that shows the connection still works.
    std::expected<void, SqlError> ping();

    sqlite3* handle() const { return m_db; }
    std::size_t cached_statements() const { return m_cache_order.size(); }

    // The error the engine reports for the connection's last failure.
    SqlError last_error() const;

private:
    friend class Statement;
    struct CacheEntry {
        std::string sql;
        sqlite3_stmt* statement;
        bool in_use;
    };

    Connection(sqlite3* db, std::size_t cache_size) : m_db(db), m_cache_size(cache_size) {}
    void release(sqlite3_stmt* statement, bool owned);

    sqlite3* m_db;
    std::size_t m_cache_size;
    // Most recently used first.
    std::list<CacheEntry> m_cache_order;
    std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> m_cache;
};

} // namespace korvel_db
