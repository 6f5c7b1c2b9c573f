#include "korvel_db/dao/artifact_record.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::artifact {

namespace {

constexpr std::string_view UPSERT_ARTIFACT = "\n\t\tINSERT INTO artifacts (hash, content_type, path, file_name, size_bytes)\n"
                                             "\t\tVALUES (?, ?, ?, ?, ?)\n"
                                             "\t\tON CONFLICT(hash) DO UPDATE SET\n"
                                             "\t\t\tcontent_type = excluded.content_type,\n"
                                             "\t\t\tpath = excluded.path,\n"
                                             "\t\t\tfile_name = excluded.file_name,\n"
                                             "\t\t\tsize_bytes = COALESCE(excluded.size_bytes, artifacts.size_bytes)\n"
                                             "\t\tRETURNING hash, content_type, path, file_name, size_bytes\n\t\t";

} // namespace

Task<std::expected<Artifact, SqlError>> upsert_artifact(Pool const& pool, std::string hash, std::int64_t content_type,
                                                        std::string path, std::string file_name,
                                                        std::optional<std::int64_t> size_bytes)
{
    auto query = [hash = std::move(hash), content_type, path = std::move(path), file_name = std::move(file_name),
                  size_bytes](Connection& c) {
        return c.fetch_one<Artifact>(UPSERT_ARTIFACT, hash, content_type, path, file_name, size_bytes);
    };
    co_return co_await pool.run(std::move(query));
}

} // namespace korvel_db::dao::artifact
