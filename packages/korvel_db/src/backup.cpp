#include "korvel_db/backup.hpp"

#include "korvel_db/connection.hpp"
#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <algorithm>
#include <ctime>

namespace korvel_db::backup {

namespace {

constexpr std::string_view TARGET = "korvel_db::backup";
constexpr char const* SIDE_SUFFIXES[] = {"-wal", "-shm", "-journal"};

using korvel_common::IoError;
namespace paths = korvel_common::paths;

bool is_utf8(std::string_view text) { return paths::to_utf8_lossy(text) == text; }

Path with_suffix(Path const& path, std::string_view suffix)
{
    Path result = path;
    result += std::string(suffix);
    return result;
}

bool exists_no_follow(Path const& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

DbError io_error(std::error_code const& code) { return DbError(IoError::from_error_code(code)); }

// Replays and truncates a write-ahead log into the database file, so that the
// file alone holds every committed change. Best effort: what it cannot fold
// in stays in the side files, which travel with the file.
void checkpoint(Path const& database_path)
{
    bool has_side_file = exists_no_follow(with_suffix(database_path, "-wal")) ||
                         exists_no_follow(with_suffix(database_path, "-journal"));
    if (!has_side_file)
        return;
    auto connection = Connection::open(database_path);
    if (!connection)
        return;
    (void)(*connection)->fetch_optional<std::int64_t>("PRAGMA wal_checkpoint(TRUNCATE)");
}

struct SetAside {
    Path replaced;
    std::vector<std::pair<Path, Path>> moved_side_files;
};

std::expected<std::optional<SetAside>, DbError> set_aside(Path const& database_path)
{
    if (pool::is_open(database_path))
        return std::unexpected(DbError(IoError::with_message(
            korvel_common::IoErrorKind::ResourceBusy,
            "the database is open; restore and reset run only while the launcher has it closed")));
    if (!exists_no_follow(database_path))
        return std::optional<SetAside>{};
    std::error_code error;
    auto folder = snapshots_dir(database_path);
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(io_error(error));
    checkpoint(database_path);
    SetAside aside;
    aside.replaced = folder / (database_stem(database_path) + "-replaced-" + snapshot_timestamp() + ".db");
    std::filesystem::rename(database_path, aside.replaced, error);
    if (error)
        return std::unexpected(io_error(error));
    for (auto suffix : SIDE_SUFFIXES) {
        auto side = with_suffix(database_path, suffix);
        if (!exists_no_follow(side))
            continue;
        std::error_code ignored;
        if (std::string_view(suffix) == "-shm") {
            // The shared-memory index holds no data of its own.
            std::filesystem::remove(side, ignored);
            continue;
        }
        auto beside = with_suffix(aside.replaced, suffix);
        std::filesystem::rename(side, beside, ignored);
        if (ignored) {
            // Never leave an old log where a new database would replay it.
            std::filesystem::remove(side, ignored);
            continue;
        }
        aside.moved_side_files.emplace_back(side, beside);
    }
    return std::optional<SetAside>(std::move(aside));
}

} // namespace

Path snapshots_dir(Path const& database_path)
{
    auto parent = paths::parent(database_path);
    if (!parent || parent->empty())
        return Path(".") / "backups";
    return *parent / "backups";
}

std::string database_stem(Path const& database_path)
{
    auto stem = paths::file_stem(database_path);
    if (!stem)
        return "database";
    return *stem;
}

std::string snapshot_timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

std::vector<Path> list_snapshots(Path const& database_path)
{
    std::vector<Path> found;
    std::string const prefix = database_stem(database_path) + "-";
    std::error_code error;
    std::filesystem::directory_iterator entries(snapshots_dir(database_path), error);
    if (error)
        return found;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string name = it->path().filename().string();
        if (!is_utf8(name) || !name.ends_with(".db") || !name.starts_with(prefix) || name.size() <= prefix.size())
            continue;
        char const after = name[prefix.size()];
        if (after < '0' || after > '9')
            continue;
        found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    std::reverse(found.begin(), found.end());
    return found;
}

void prune_snapshots(Path const& database_path, std::size_t keep)
{
    auto snapshots = list_snapshots(database_path);
    for (std::size_t i = keep; i < snapshots.size(); ++i) {
        std::error_code error;
        std::filesystem::remove(snapshots[i], error);
        if (error)
            KORVEL_WARN(TARGET, "could not remove old snapshot", {"path", paths::display(snapshots[i])},
                        {"err", IoError::from_error_code(error).display()});
    }
}

korvel_common::Task<std::expected<Path, DbError>> snapshot(Pool const& pool, Path const& database_path)
{
    auto target = snapshots_dir(database_path) / (database_stem(database_path) + "-" + snapshot_timestamp() + ".db");
    auto make_folder = [folder = snapshots_dir(database_path)]() -> std::expected<void, DbError> {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return std::unexpected(io_error(error));
        return {};
    };
    auto made = co_await korvel_common::run_blocking(std::move(make_folder));
    if (!made)
        co_return std::unexpected(DbError(std::move(made).error()));
    if (!*made)
        co_return std::unexpected(std::move(*made).error());
    auto copy = [text = paths::display(target)](Connection& connection) {
        return connection.execute("VACUUM INTO ?", text);
    };
    auto copied = co_await pool.run(std::move(copy));
    if (!copied)
        co_return std::unexpected(DbError(std::move(copied).error()));
    co_return target;
}

std::expected<std::optional<Path>, DbError> set_aside_database(Path const& database_path)
{
    auto aside = set_aside(database_path);
    if (!aside)
        return std::unexpected(std::move(aside).error());
    if (!*aside)
        return std::optional<Path>{};
    return std::optional<Path>((*aside)->replaced);
}

std::expected<std::optional<Path>, DbError> restore_snapshot(Path const& database_path, Path const& snapshot_path)
{
    auto aside = set_aside(database_path);
    if (!aside)
        return std::unexpected(std::move(aside).error());
    // Copy beside the target first, so that the database path only ever holds a whole copy.
    auto partial = with_suffix(database_path, ".restoring");
    std::error_code error;
    std::filesystem::copy_file(snapshot_path, partial, std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        std::filesystem::rename(partial, database_path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        if (*aside) {
            // Put the set-aside database back: a failed restore must not leave an empty launcher.
            std::filesystem::rename((*aside)->replaced, database_path, ignored);
            for (auto const& [original, beside] : (*aside)->moved_side_files)
                std::filesystem::rename(beside, original, ignored);
        }
        return std::unexpected(io_error(error));
    }
    KORVEL_INFO(TARGET, "restored the database from a snapshot", {"snapshot", paths::display(snapshot_path)});
    if (!*aside)
        return std::optional<Path>{};
    return std::optional<Path>((*aside)->replaced);
}

std::expected<std::optional<Path>, DbError> reset_database(Path const& database_path)
{
    auto replaced = set_aside_database(database_path);
    if (!replaced)
        return replaced;
    if (*replaced)
        KORVEL_WARN(TARGET, "reset the database", {"replaced", paths::display(**replaced)});
    else
        KORVEL_WARN(TARGET, "reset the database");
    return replaced;
}

} // namespace korvel_db::backup
