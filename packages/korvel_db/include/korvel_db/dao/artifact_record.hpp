#pragma once

// Recording a stored content file (`artifacts`) once it lies in the package
// store. The lookup by hash is in artifact.hpp.

#include "korvel_db/dao/artifact.hpp"

namespace korvel_db::dao::artifact {

// One `artifacts` row; `content_type` is the stored code, not checked here.
using Artifact = ArtifactRow;

// Inserts the row or rewrites it in place: type, path and name always take
// the new values; a size of none keeps the stored size, so a known size is
// never erased by a writer that does not know it. Returns the row as stored.
Task<std::expected<Artifact, SqlError>> upsert_artifact(Pool const& pool, std::string hash, std::int64_t content_type,
                                                        std::string path, std::string file_name,
                                                        std::optional<std::int64_t> size_bytes);

} // namespace korvel_db::dao::artifact
