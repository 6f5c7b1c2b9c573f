#pragma once

// MigrateError: why a run of the migration runner failed. Only Execute (a
// migration's own script failed) is worth running the runner again for.

#include "korvel_db/sql_error.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>

#include <cstdint>
#include <variant>

namespace korvel_db {

class MigrateError final : public korvel_common::Error, public korvel_common::VariantAccess<MigrateError> {
public:
    // A statement of the runner itself failed (connecting, the history table).
    struct Sql {
        SqlError error;
    };
    // The migration's script failed; its transaction was rolled back.
    struct Execute {
        std::int64_t version;
        SqlError error;
    };
    // The history records the version as begun but not finished.
    struct Dirty {
        std::int64_t version;
    };
    // The history's checksum for the version is not the script's.
    struct VersionMismatch {
        std::int64_t version;
    };
    using Variant = std::variant<Sql, Execute, Dirty, VersionMismatch>;

    MigrateError(SqlError error) : m_value(Sql{std::move(error)}) {}
    static MigrateError execute(std::int64_t version, SqlError error)
    {
        return MigrateError(Execute{version, std::move(error)});
    }
    static MigrateError dirty(std::int64_t version) { return MigrateError(Dirty{version}); }
    static MigrateError version_mismatch(std::int64_t version) { return MigrateError(VersionMismatch{version}); }

    Variant const& value() const { return m_value; }
    bool is_execute() const { return as<Execute>() != nullptr; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    explicit MigrateError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

} // namespace korvel_db
