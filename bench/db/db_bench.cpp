// Measures the database layer against SQLite's own command-line tool on the
// same file and the same SQL. Default sizes: 10,000 clusters and 200,000
// cluster artifacts (--clusters N and --links-per-cluster N change them).

#include <korvel_db/dao/artifact.hpp>
#include <korvel_db/dao/cluster.hpp>
#include <korvel_db/pool.hpp>

#include <korvel_common/runtime.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;
using korvel_db::Connection;
using korvel_db::SqlError;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template<typename T>
T must(std::expected<T, SqlError> value, char const* what)
{
    if (!value) {
        fmt::print(stderr, "{} failed: {}\n", what, value.error().display());
        std::exit(1);
    }
    return std::move(*value);
}

// Runs the sqlite3 tool on the file with the statement; the best of `runs`, in ms.
double sqlite3_tool(std::filesystem::path const& file, std::string_view sql, int runs)
{
    double best = 1e18;
    auto command = fmt::format("sqlite3 '{}' \"{}\" > /dev/null", file.string(), sql);
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            fmt::print(stderr, "sqlite3 failed\n");
            std::exit(1);
        }
        best = std::min(best, ms_since(start));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int clusters = 10'000;
    int links_per_cluster = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag == "--clusters")
            clusters = std::atoi(argv[i + 1]);
        else if (flag == "--links-per-cluster")
            links_per_cluster = std::atoi(argv[i + 1]);
    }
    int const artifacts = clusters * links_per_cluster / 10;
    auto folder = std::filesystem::temp_directory_path() / fmt::format("korvel-db-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    auto path = folder / "user_data.db";
    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 2, .max_blocking_threads = 8});

    auto start = Clock::now();
    auto opened = runtime.block_on(korvel_db::pool::connect(path));
    if (!opened) {
        fmt::print(stderr, "connect failed: {}\n", opened.error().display());
        return 1;
    }
    auto pool = std::move(*opened);
    fmt::print("open + migrate a new database: {:.1f} ms\n", ms_since(start));

    start = Clock::now();
    auto fill_clusters = [clusters](Connection& c) -> std::expected<int, SqlError> {
        for (int i = 0; i < clusters; ++i) {
            auto last_played = i % 3 == 0 ? std::optional<std::string>()
                                          : std::optional(fmt::format("2026-05-{:02}T10:{:02}:00+00:00", 1 + i % 28, i % 60));
            auto done = c.execute("INSERT INTO clusters (name, folder_name, mc_version, created_at, last_played)"
                                  " VALUES (?, ?, '1.8.9', '2026-01-01T00:00:00+00:00', ?)",
                                  fmt::format("Cluster {}", i), fmt::format("cluster-{}", i), last_played);
            if (!done)
                return std::unexpected(done.error());
        }
        return clusters;
    };
    must(runtime.block_on(pool.run_in_transaction(fill_clusters)), "insert clusters");
    fmt::print("insert {} clusters (one transaction): {:.1f} ms\n", clusters, ms_since(start));

    start = Clock::now();
    auto fill_links = [clusters, links_per_cluster, artifacts](Connection& c) -> std::expected<int, SqlError> {
        for (int i = 0; i < artifacts; ++i) {
            auto done = c.execute("INSERT INTO artifacts (hash, content_type, path, file_name, size_bytes) VALUES (?, 0, ?, ?, 1000)",
                                  fmt::format("{:040x}", i), fmt::format("metadata/packages/mods/0/{}.jar", i),
                                  fmt::format("{}.jar", i));
            if (!done)
                return std::unexpected(done.error());
        }
        for (int cluster = 1; cluster <= clusters; ++cluster) {
            for (int j = 0; j < links_per_cluster; ++j) {
                int hash = (cluster * 7 + j * 131) % artifacts;
                auto done = c.execute("INSERT OR IGNORE INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (?, ?, ?)",
                                      std::int64_t{cluster}, fmt::format("{:040x}", hash), fmt::format("{}.jar", hash));
                if (!done)
                    return std::unexpected(done.error());
            }
        }
        return 0;
    };
    must(runtime.block_on(pool.run_in_transaction(fill_links)), "insert links");
    auto links = must(runtime.block_on(pool.run([](Connection& c) {
                          return c.fetch_one<std::int64_t>("SELECT count(*) FROM cluster_artifacts");
                      })),
                      "count");
    fmt::print("insert {} artifacts and {} cluster artifacts (one transaction): {:.1f} ms\n", artifacts, links,
               ms_since(start));

    // The listing of every cluster in play order, through the record operation.
    double best_list = 1e18;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        auto rows = must(runtime.block_on(korvel_db::dao::cluster::list_clusters(pool)), "list clusters");
        best_list = std::min(best_list, ms_since(start));
        if (static_cast<int>(rows.size()) != clusters)
            return 1;
    }
    constexpr std::string_view LIST_SQL =
        "SELECT id, name, folder_name, setting_profile_name, mc_version, mc_loader, stage, mc_loader_version, "
        "created_at, last_played, overall_played, linked_modpack_hash, kind, user_created, description, tags, "
        "cover_path, takes_bundles FROM clusters ORDER BY last_played IS NULL, last_played DESC, name ASC";
    double tool_list = sqlite3_tool(path, LIST_SQL, 5);
    fmt::print("list {} clusters: {:.1f} ms; sqlite3 tool, same SQL (process start included): {:.1f} ms; ratio {:.2f}\n",
               clusters, best_list, tool_list, best_list / tool_list);

    constexpr std::string_view LINKS_SQL =
        "SELECT cluster_id, hash, cluster_file_name, enabled, seen_status, added_at FROM cluster_artifacts";
    struct Link {
        std::int64_t cluster_id;
        std::string hash;
        std::string file;
        std::int64_t enabled;
        std::int64_t seen;
        std::optional<std::string> added_at;
        static std::expected<Link, SqlError> from_row(korvel_db::RowView const& row)
        {
            Link l;
            auto read = korvel_db::read_columns(row, l.cluster_id, l.hash, l.file, l.enabled, l.seen, l.added_at);
            if (!read)
                return std::unexpected(read.error());
            return l;
        }
    };
    double best_links = 1e18;
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        auto rows = must(runtime.block_on(pool.run([LINKS_SQL](Connection& c) { return c.fetch_all<Link>(LINKS_SQL); })),
                         "list links");
        best_links = std::min(best_links, ms_since(start));
    }
    double tool_links = sqlite3_tool(path, LINKS_SQL, 3);
    fmt::print("list {} cluster artifacts: {:.1f} ms; sqlite3 tool: {:.1f} ms; ratio {:.2f}\n", links, best_links,
               tool_links, best_links / tool_links);

    start = Clock::now();
    auto unused = must(runtime.block_on(korvel_db::dao::artifact::list_unused_artifacts(pool)), "unused");
    fmt::print("find unused stored files (set-based, {} found): {:.1f} ms\n", unused.size(), ms_since(start));

    // The guarded delete of a linked file, with and without the lookup index.
    auto guarded = [&](char const* label) {
        auto begin = Clock::now();
        for (int i = 0; i < 200; ++i)
            must(runtime.block_on(korvel_db::dao::artifact::delete_artifact_if_unused(pool, fmt::format("{:040x}", i))),
                 "guarded delete");
        double per = ms_since(begin) / 200.0;
        fmt::print("guarded delete of a linked file, {}: {:.3f} ms each\n", label, per);
        return per;
    };
    double indexed = guarded("with cluster_artifacts_hash_idx");
    must(runtime.block_on(pool.run([](Connection& c) { return c.execute("DROP INDEX cluster_artifacts_hash_idx"); })),
         "drop index");
    double scanned = guarded("without it");
    fmt::print("index speed-up of the guarded delete: {:.0f}x\n", scanned / indexed);

    pool.close();
    runtime.shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
