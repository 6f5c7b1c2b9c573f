#pragma once

// Stored content files (`artifacts`): the lookups the start-up clean-up and
// the fault simulation need. A file is unused when no cluster links it and no
// cluster names it as its linked modpack.

#include "korvel_db/connection.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::artifact {

using korvel_common::Task;

struct ArtifactRow {
    std::string hash;
    std::int64_t content_type = 0;
    // Relative to the data folder with "/" (a path outside it stays whole).
    std::string path;
    std::string file_name;
    std::optional<std::int64_t> size_bytes;

    static std::expected<ArtifactRow, SqlError> from_row(RowView const& row);
    bool operator==(ArtifactRow const&) const = default;
};

Task<std::expected<std::optional<ArtifactRow>, SqlError>> get_artifact(Pool const& pool, std::string hash);
// Every unused stored file, found with one set-based statement.
Task<std::expected<std::vector<ArtifactRow>, SqlError>> list_unused_artifacts(Pool const& pool);
// Deletes the row only while it is still unused; rows deleted (0 or 1).
Task<std::expected<std::int64_t, SqlError>> delete_artifact_if_unused(Pool const& pool, std::string hash);

} // namespace korvel_db::dao::artifact
