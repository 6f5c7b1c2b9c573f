#pragma once

// DbError: the error of the database layer's opening, migration, snapshot and
// profile operations. Io and Sql show their inner error's text, Migrate the
// runner's text.

#include "korvel_db/migrate_error.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/variant_access.hpp>

#include <string>
#include <variant>

namespace korvel_db {

class DbError final : public korvel_common::Error, public korvel_common::VariantAccess<DbError> {
public:
    struct Io {
        korvel_common::IoError error;
    };
    struct Sql {
        SqlError error;
    };
    struct Migrate {
        MigrateError error;
    };
    struct NotFound {};
    struct InvalidValue {
        std::string field;
        std::string value;
    };
    using Variant = std::variant<Io, Sql, Migrate, NotFound, InvalidValue>;

    DbError(korvel_common::IoError error) : m_value(Io{std::move(error)}) {}
    DbError(SqlError error) : m_value(Sql{std::move(error)}) {}
    DbError(MigrateError error) : m_value(Migrate{std::move(error)}) {}

    static DbError not_found() { return DbError(NotFound{}); }
    static DbError invalid_value(std::string field, std::string value)
    {
        return DbError(InvalidValue{std::move(field), std::move(value)});
    }

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    explicit DbError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

} // namespace korvel_db
