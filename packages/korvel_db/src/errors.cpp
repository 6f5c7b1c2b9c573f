#include "korvel_db/db_error.hpp"
#include "korvel_db/migrate_error.hpp"
#include "korvel_db/sql_error.hpp"

#include <fmt/format.h>

namespace korvel_db {

using korvel_common::debug_quote;

std::optional<int> SqlError::result_code() const
{
    if (auto const* e = as<Database>())
        return e->code;
    return std::nullopt;
}

bool SqlError::has_result_code(int primary) const
{
    auto code = result_code();
    return code && (*code & 0xff) == primary;
}

std::string SqlError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Database>)
                return fmt::format("error returned from database: (code: {}) {}", v.code, v.message);
            else if constexpr (std::is_same_v<T, RowNotFound>)
                return "no rows returned";
            else if constexpr (std::is_same_v<T, ColumnDecode>)
                return fmt::format("error occurred while decoding column {}: {}", v.index, v.reason);
            else if constexpr (std::is_same_v<T, Encode>)
                return fmt::format("error occurred while encoding a value: {}", v.reason);
            else if constexpr (std::is_same_v<T, PoolTimedOut>)
                return "pool timed out while waiting for an open connection";
            else if constexpr (std::is_same_v<T, PoolClosed>)
                return "attempted to acquire a connection on a closed pool";
            else
                return v.error.display();
        },
        m_value);
}

std::string SqlError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Database>)
                return fmt::format("Database {{ code: {}, message: {} }}", v.code, debug_quote(v.message));
            else if constexpr (std::is_same_v<T, RowNotFound>)
                return "RowNotFound";
            else if constexpr (std::is_same_v<T, ColumnDecode>)
                return fmt::format("ColumnDecode {{ index: {}, source: {} }}", v.index, debug_quote(v.reason));
            else if constexpr (std::is_same_v<T, Encode>)
                return fmt::format("Encode({})", debug_quote(v.reason));
            else if constexpr (std::is_same_v<T, PoolTimedOut>)
                return "PoolTimedOut";
            else if constexpr (std::is_same_v<T, PoolClosed>)
                return "PoolClosed";
            else
                return fmt::format("Io({})", v.error.debug());
        },
        m_value);
}

korvel_common::Error const* SqlError::cause() const
{
    if (auto const* e = as<Io>())
        return e->error.cause();
    return nullptr;
}

std::string MigrateError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Sql>)
                return v.error.display();
            else if constexpr (std::is_same_v<T, Execute>)
                return fmt::format("while executing migration {}: {}", v.version, v.error.display());
            else if constexpr (std::is_same_v<T, Dirty>)
                return fmt::format("migration {} was only partly applied; the database needs repair", v.version);
            else
                return fmt::format("migration {} was applied before and has since been changed", v.version);
        },
        m_value);
}

std::string MigrateError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Sql>)
                return fmt::format("Sql({})", v.error.debug());
            else if constexpr (std::is_same_v<T, Execute>)
                return fmt::format("Execute {{ version: {}, source: {} }}", v.version, v.error.debug());
            else if constexpr (std::is_same_v<T, Dirty>)
                return fmt::format("Dirty({})", v.version);
            else
                return fmt::format("VersionMismatch({})", v.version);
        },
        m_value);
}

korvel_common::Error const* MigrateError::cause() const
{
    if (auto const* e = as<Execute>())
        return &e->error;
    return nullptr;
}

std::string DbError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NotFound>)
                return "record not found";
            else if constexpr (std::is_same_v<T, InvalidValue>)
                return fmt::format("invalid value for {}: {}", v.field, v.value);
            else
                return v.error.display();
        },
        m_value);
}

std::string DbError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Io>)
                return fmt::format("Io({})", v.error.debug());
            else if constexpr (std::is_same_v<T, Sql>)
                return fmt::format("Sql({})", v.error.debug());
            else if constexpr (std::is_same_v<T, Migrate>)
                return fmt::format("Migrate({})", v.error.debug());
            else if constexpr (std::is_same_v<T, NotFound>)
                return "NotFound";
            else
                return fmt::format("InvalidValue {{ field: {}, value: {} }}", debug_quote(v.field),
                                   debug_quote(v.value));
        },
        m_value);
}

korvel_common::Error const* DbError::cause() const
{
    // Io, Sql and Migrate show their inner error's own text, so the chain
    // continues below it rather than repeating it.
    return std::visit(
        [](auto const& v) -> korvel_common::Error const* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NotFound> || std::is_same_v<T, InvalidValue>)
                return nullptr;
            else
                return v.error.cause();
        },
        m_value);
}

} // namespace korvel_db
