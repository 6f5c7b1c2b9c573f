#include "korvel_db/connection.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace korvel_db {

namespace {

std::string_view storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    case SQLITE_NULL: return "NULL";
    }
    return "unknown";
}

SqlError mismatched(int index, std::string_view wanted, int found)
{
    return SqlError::column_decode(
        index, fmt::format("mismatched types; type `{}` is not compatible with SQL type `{}`", wanted,
                           storage_class_name(found)));
}

SqlError unexpected_null(int index)
{
    return SqlError::column_decode(index, "unexpected null; try decoding as an optional value");
}

std::expected<void, SqlError> check_index(sqlite3_stmt* statement, int index)
{
    int count = sqlite3_column_count(statement);
    if (index < 0 || index >= count)
        return std::unexpected(
            SqlError::column_decode(index, fmt::format("column index out of bounds: the len is {}", count)));
    return {};
}

} // namespace

// The decoding rules are strict: integers must be stored as INTEGER and texts
// as TEXT. A text in an integer column is a decoding error, never a silent 0.

int RowView::column_count() const { return sqlite3_column_count(m_statement); }

bool RowView::is_null(int index) const { return sqlite3_column_type(m_statement, index) == SQLITE_NULL; }

std::expected<void, SqlError> RowView::read_column(int index, std::int64_t& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    int type = sqlite3_column_type(m_statement, index);
    if (type == SQLITE_NULL)
        return std::unexpected(unexpected_null(index));
    if (type != SQLITE_INTEGER)
        return std::unexpected(mismatched(index, "i64", type));
    out = sqlite3_column_int64(m_statement, index);
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, std::optional<std::int64_t>& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    if (is_null(index)) {
        out.reset();
        return {};
    }
    std::int64_t value = 0;
    if (auto read = read_column(index, value); !read)
        return read;
    out = value;
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, double& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    int type = sqlite3_column_type(m_statement, index);
    if (type == SQLITE_NULL)
        return std::unexpected(unexpected_null(index));
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return std::unexpected(mismatched(index, "f64", type));
    out = sqlite3_column_double(m_statement, index);
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, std::optional<double>& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    if (is_null(index)) {
        out.reset();
        return {};
    }
    double value = 0;
    if (auto read = read_column(index, value); !read)
        return read;
    out = value;
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, std::string& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    int type = sqlite3_column_type(m_statement, index);
    if (type == SQLITE_NULL)
        return std::unexpected(unexpected_null(index));
    if (type != SQLITE_TEXT)
        return std::unexpected(mismatched(index, "String", type));
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(m_statement, index));
    out.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, std::optional<std::string>& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    if (is_null(index)) {
        out.reset();
        return {};
    }
    std::string value;
    if (auto read = read_column(index, value); !read)
        return read;
    out = std::move(value);
    return {};
}

std::expected<void, SqlError> RowView::read_column(int index, std::vector<std::uint8_t>& out) const
{
    if (auto checked = check_index(m_statement, index); !checked)
        return checked;
    int type = sqlite3_column_type(m_statement, index);
    if (type == SQLITE_NULL)
        return std::unexpected(unexpected_null(index));
    if (type != SQLITE_BLOB)
        return std::unexpected(mismatched(index, "Vec<u8>", type));
    auto const* bytes = static_cast<std::uint8_t const*>(sqlite3_column_blob(m_statement, index));
    out.assign(bytes, bytes + sqlite3_column_bytes(m_statement, index));
    return {};
}

Statement::Statement(Connection* connection, sqlite3_stmt* statement, bool owned)
    : m_connection(connection), m_statement(statement), m_owned(owned)
{}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_statement(other.m_statement), m_owned(other.m_owned)
{
    other.m_statement = nullptr;
}

Statement::~Statement()
{
    if (m_statement)
        m_connection->release(m_statement, m_owned);
}

namespace {

std::expected<void, SqlError> bind_result(sqlite3_stmt* statement, int code)
{
    if (code == SQLITE_OK)
        return {};
    if (code == SQLITE_RANGE)
        return std::unexpected(SqlError::encode("argument index out of range"));
    sqlite3* db = sqlite3_db_handle(statement);
    return std::unexpected(SqlError::database(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

} // namespace

std::expected<void, SqlError> Statement::bind(int index, std::int64_t value)
{
    return bind_result(m_statement, sqlite3_bind_int64(m_statement, index, value));
}

std::expected<void, SqlError> Statement::bind(int index, double value)
{
    return bind_result(m_statement, sqlite3_bind_double(m_statement, index, value));
}

std::expected<void, SqlError> Statement::bind(int index, std::string_view value)
{
    return bind_result(m_statement, sqlite3_bind_text64(m_statement, index, value.data(), value.size(),
                                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

std::expected<void, SqlError> Statement::bind(int index, Blob value)
{
    return bind_result(m_statement,
                       sqlite3_bind_blob64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

std::expected<void, SqlError> Statement::bind(int index, std::nullopt_t)
{
    return bind_result(m_statement, sqlite3_bind_null(m_statement, index));
}

std::expected<bool, SqlError> Statement::step()
{
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return std::unexpected(m_connection->last_error());
}

std::expected<std::unique_ptr<Connection>, SqlError> Connection::open(std::filesystem::path const& path,
                                                                      ConnectionOptions const& options)
{
    sqlite3* db = nullptr;
    // No URI parsing: the path is a file path whatever characters it holds.
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
    if (code != SQLITE_OK) {
        auto error = db ? SqlError::database(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                        : SqlError::database(code, sqlite3_errstr(code));
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    return std::unique_ptr<Connection>(new Connection(db, options.statement_cache));
}

Connection::~Connection()
{
    for (auto& entry : m_cache_order)
        sqlite3_finalize(entry.statement);
    sqlite3_close_v2(m_db);
}

SqlError Connection::last_error() const
{
    return SqlError::database(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

std::expected<Statement, SqlError> Connection::prepare(std::string_view sql)
{
    if (auto found = m_cache.find(sql); found != m_cache.end()) {
        auto entry = found->second;
        if (!entry->in_use) {
            m_cache_order.splice(m_cache_order.begin(), m_cache_order, entry);
            entry->in_use = true;
            return Statement(this, entry->statement, false);
        }
        // The same text is already running (a nested use): prepare a private copy.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
            return std::unexpected(last_error());
        return Statement(this, statement, true);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(last_error());
    }
    if (!statement)
        return std::unexpected(SqlError::encode("the statement text holds no statement"));
    if (m_cache_size == 0)
        return Statement(this, statement, true);
    while (m_cache_order.size() >= m_cache_size) {
        // Evict the least recently used statement that is not running.
        auto victim = std::prev(m_cache_order.end());
        while (victim->in_use && victim != m_cache_order.begin())
            --victim;
        if (victim->in_use)
            return Statement(this, statement, true);
        m_cache.erase(victim->sql);
        sqlite3_finalize(victim->statement);
        m_cache_order.erase(victim);
    }
    m_cache_order.push_front(CacheEntry{std::string(sql), statement, true});
    m_cache.emplace(m_cache_order.front().sql, m_cache_order.begin());
    return Statement(this, statement, false);
}

void Connection::release(sqlite3_stmt* statement, bool owned)
{
    if (owned) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (auto& entry : m_cache_order) {
        if (entry.statement == statement) {
            entry.in_use = false;
            break;
        }
    }
}

std::expected<void, SqlError> Connection::execute_script(std::string_view sql)
{
    std::string text(sql);
    char* message = nullptr;
    int code = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string reason = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        return std::unexpected(SqlError::database(sqlite3_extended_errcode(m_db), std::move(reason)));
    }
    return {};
}

std::int64_t Connection::changes() const { return sqlite3_changes64(m_db); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_db) == 0; }

void Connection::rollback_quietly()
{
    if (in_transaction())
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::expected<void, SqlError> Connection::ping()
{
    auto result = fetch_one<std::int64_t>("SELECT 1");
    if (!result)
        return std::unexpected(std::move(result).error());
    return {};
}

} // namespace korvel_db
