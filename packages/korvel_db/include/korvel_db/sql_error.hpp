#pragma once

// SqlError: the error of the SQL access layer, what record operations return
// unchanged and what DbError::Sql carries. Engine errors keep SQLite's result
// codes queryable; the layer's own failures (no row where one was required, a
// column that does not decode, an argument that cannot be bound, a pool that
// timed out or closed) have fixed texts.

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/variant_access.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace korvel_db {

class SqlError final : public korvel_common::Error, public korvel_common::VariantAccess<SqlError> {
public:
    // An error the engine returned: its extended result code and message.
    struct Database {
        int code = 0;
        std::string message;
    };
    // A statement that had to return a row returned none.
    struct RowNotFound {};
    // A column of a result row could not be read as the requested type.
    struct ColumnDecode {
        int index = 0;
        std::string reason;
    };
    // An argument was refused before the statement ran.
    struct Encode {
        std::string reason;
    };
    struct PoolTimedOut {};
    struct PoolClosed {};
    // The blocking pool could not run the operation.
    struct Io {
        korvel_common::IoError error;
    };
    using Variant = std::variant<Database, RowNotFound, ColumnDecode, Encode, PoolTimedOut, PoolClosed, Io>;

    static SqlError database(int code, std::string message) { return SqlError(Database{code, std::move(message)}); }
    static SqlError row_not_found() { return SqlError(RowNotFound{}); }
    static SqlError column_decode(int index, std::string reason)
    {
        return SqlError(ColumnDecode{index, std::move(reason)});
    }
    static SqlError encode(std::string reason) { return SqlError(Encode{std::move(reason)}); }
    static SqlError pool_timed_out() { return SqlError(PoolTimedOut{}); }
    static SqlError pool_closed() { return SqlError(PoolClosed{}); }
    static SqlError io(korvel_common::IoError error) { return SqlError(Io{std::move(error)}); }

    Variant const& value() const { return m_value; }

    // The engine's extended result code, when the engine reported the error.
    std::optional<int> result_code() const;
    // True when the engine's primary result code (the low byte) is `primary`.
    bool has_result_code(int primary) const;
    bool is_row_not_found() const { return as<RowNotFound>() != nullptr; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    explicit SqlError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

} // namespace korvel_db
