#include "korvel_core/data_dir/relocate.hpp"
#include "korvel_core/state/state.hpp"

#include "internal.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_db/connection.hpp>
#include <korvel_db/pool.hpp>

#include <fmt/format.h>

#include <limits>

namespace korvel_core::relocate {

namespace {

namespace paths = korvel_common::paths;
using detail::TARGET;

// Characters (Unicode scalar values) of UTF-8 text: what SQLite's substr counts.
std::int64_t scalar_count(std::string_view text)
{
    std::int64_t count = 0;
    for (char const c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && count < std::numeric_limits<std::int64_t>::max())
            ++count;
    }
    return count;
}

// The parameters are bound in this order: the new prefix, N + 1, N, the old prefix.
constexpr std::string_view REPOINT_PROFILES =
    "UPDATE setting_profiles SET java_path = ?1 || substr(java_path, ?2) "
    "WHERE java_path IS NOT NULL AND substr(java_path, 1, ?3) = ?4";
constexpr std::string_view REPOINT_RUNTIMES =
    "UPDATE java_versions SET absolute_path = ?1 || substr(absolute_path, ?2) "
    "WHERE substr(absolute_path, 1, ?3) = ?4";
constexpr std::string_view COUNT_UNREGISTERED =
    "SELECT COUNT(*) FROM setting_profiles WHERE java_path IS NOT NULL "
    "AND java_path NOT IN (SELECT absolute_path FROM java_versions)";

struct Repointed {
    std::int64_t rows = 0;
    std::int64_t unregistered = 0;
};

// Opens the copy on a connection of its own, foreign keys off, and repoints
// the Java paths in one transaction. Blocking.
DataDirResult<Repointed> repoint_java_paths(Path const& copy, std::string const& old_prefix, std::string const& new_prefix)
{
    auto opened = korvel_db::Connection::open(copy);
    if (!opened)
        return std::unexpected(DataDirError::because(
            fmt::format("Couldn't open the copied database: {}", opened.error().display()), opened.error()));
    auto& connection = **opened;
    if (auto off = connection.execute("PRAGMA foreign_keys = OFF"); !off)
        return std::unexpected(DataDirError::because(
            fmt::format("Couldn't open the copied database: {}", off.error().display()), off.error()));
    if (auto begun = connection.execute("BEGIN"); !begun)
        return std::unexpected(DataDirError::because(
            fmt::format("Couldn't start a database transaction: {}", begun.error().display()), begun.error()));

    auto const n = scalar_count(old_prefix);
    auto const after = n == std::numeric_limits<std::int64_t>::max() ? n : n + 1;
    auto fail = [&connection](std::string_view what, korvel_db::SqlError const& error) {
        connection.rollback_quietly();
        return std::unexpected(DataDirError::because(fmt::format("{}: {}", what, error.display()), error));
    };
    auto profiles = connection.execute(REPOINT_PROFILES, new_prefix, after, n, old_prefix);
    if (!profiles)
        return fail("Couldn't update your Java settings", profiles.error());
    auto runtimes = connection.execute(REPOINT_RUNTIMES, new_prefix, after, n, old_prefix);
    if (!runtimes)
        return fail("Couldn't update your Java runtimes", runtimes.error());
    auto unregistered = connection.fetch_one<std::int64_t>(COUNT_UNREGISTERED);
    if (!unregistered)
        return fail("Couldn't check your Java settings", unregistered.error());
    if (auto committed = connection.execute("COMMIT"); !committed)
        return fail("Couldn't save the database changes", committed.error());
    return Repointed{*profiles + *runtimes, *unregistered};
}

} // namespace

std::string java_metadata_dir(Path const& root) { return paths::display(root / "metadata" / "java"); }

Task<DataDirResult<void>> copy_database(StatePtr state, Path from, Path to)
{
    auto const& root = state->folders().root;
    if (root.empty())
        co_return std::unexpected(DataDirError("Couldn't work out where the database lives."));
    auto const name = paths::file_name(state->folders().database_path());
    if (!name)
        co_return std::unexpected(DataDirError("Couldn't work out what the database is called."));
    auto const copy = to / *name;

    auto pool = state->services().get<korvel_db::Pool>();
    if (!pool)
        co_return std::unexpected(
            DataDirError(fmt::format("Couldn't copy the database to {}: the database is not open", paths::display(copy))));
    // The file name goes to SQLite as the path's own bytes: a name that is not
    // UTF-8 must still reach the same file.
    auto vacuum = [target = copy.native()](korvel_db::Connection& connection) -> std::expected<void, korvel_db::SqlError> {
        auto done = connection.execute("VACUUM INTO ?", target);
        if (!done)
            return std::unexpected(std::move(done).error());
        return {};
    };
    auto vacuumed = co_await pool->run(std::move(vacuum));
    if (!vacuumed)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't copy the database to {}: {}", paths::display(copy), vacuumed.error().display()),
            vacuumed.error()));

    auto job = [copy, old_prefix = java_metadata_dir(from), new_prefix = java_metadata_dir(to)] {
        return repoint_java_paths(copy, old_prefix, new_prefix);
    };
    auto repointed = co_await korvel_common::run_blocking(std::move(job));
    if (!repointed)
        co_return std::unexpected(DataDirError::because(
            fmt::format("Couldn't open the copied database: {}", repointed.error().display()), repointed.error()));
    if (!*repointed)
        co_return std::unexpected(std::move(*repointed).error());
    auto const& outcome = **repointed;
    // A profile may name a Java the launcher does not manage (the user's own
    // system Java): it moves unchanged and does not hold the move up.
    if (outcome.unregistered > 0)
        KORVEL_WARN(TARGET, "profiles name a Java runtime the launcher does not manage; left as they are",
                    {"count", std::to_string(outcome.unregistered)});
    if (outcome.rows > 0)
        KORVEL_INFO(TARGET, "repointed Java runtimes at the new folder", {"rows", std::to_string(outcome.rows)});
    co_return DataDirResult<void>();
}

} // namespace korvel_core::relocate
