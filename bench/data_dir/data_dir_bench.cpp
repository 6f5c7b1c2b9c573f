// Measures the data-folder code against the system tools on the same trees in
// the same run, and prints our time over theirs.
//
//   bench_data_dir            accounting of 100,000 files; a 256 MB move (5,000 small files)
//   bench_data_dir --full     the same accounting; a 2 GB move (20,000 small files)
//   bench_data_dir --dir D    build the trees under D (default: $TMPDIR or /tmp)
//
// The move goes to a tmpfs mounted for the run (root only), so it crosses file
// systems as a move to another drive does; without the mount it stays on one.

#include <korvel_core/data_dir/relocate.hpp>
#include <korvel_core/data_dir/storage_report.hpp>
#include <korvel_core/settings/store.hpp>
#include <korvel_core/state/state.hpp>

#include <korvel_common/runtime.hpp>
#include <korvel_db/pool.hpp>

#include <fmt/format.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace korvel_core;

double seconds_of(std::function<void()> const& work)
{
    auto const start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `rounds` runs: the tree is warm in the page cache for both sides.
double best_of(int rounds, std::function<void()> const& work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i)
        best = std::min(best, seconds_of(work));
    return best;
}

void run_shell(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "command failed: {}\n", command);
        std::exit(1);
    }
}

void write_file(fs::path const& path, std::size_t size, char fill)
{
    std::ofstream out(path, std::ios::binary);
    std::string const block(std::min<std::size_t>(size, 1 << 20), fill);
    for (std::size_t left = size; left > 0;) {
        auto const n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// A data root shaped like a real one: many small asset objects, some jars
// (which pay for an identity read), a few large files.
void build_tree(fs::path const& root, int small_files, int large_files, std::size_t large_size)
{
    for (int i = 0; i < small_files; ++i) {
        auto const folder = root / "metadata/assets/objects" / fmt::format("{:02x}", i % 256) / fmt::format("{:02x}", i / 256 % 16);
        if (i < 4096)
            fs::create_directories(folder);
        auto const name = i % 10 == 0 ? fmt::format("lib{}.jar", i) : fmt::format("{:08x}", i);
        write_file(folder / name, 1500 + i % 3000, 'a');
    }
    fs::create_directories(root / "metadata/versions");
    for (int i = 0; i < large_files; ++i)
        write_file(root / "metadata/versions" / fmt::format("big{}.bin", i), large_size, 'b');
}

std::shared_ptr<state::State> make_state(fs::path const& home, fs::path const& root, korvel_db::Pool pool,
                                         settings::LauncherSettings record)
{
    state::ServiceRegistry services;
    services.put(std::make_shared<korvel_db::Pool>(std::move(pool)));
    auto config = settings::api_config_from_settings(record);
    return std::make_shared<state::State>(CoreFolders{home, root}, korvel_events::bus::channel().first,
                                          std::make_unique<settings::SettingsStore>(home, record), std::move(services),
                                          std::vector<state::ApiConfigSink>{}, std::move(config));
}

void bench_accounting(korvel_common::Runtime& runtime, fs::path const& base)
{
    auto const tree = base / "accounting";
    fs::remove_all(tree);
    build_tree(tree, 100'000, 0, 0);
    std::uint64_t ours = 0;
    double const our_time = best_of(5, [&] {
        storage::SeenFiles seen;
        ours = runtime.block_on(storage::measure_dir(tree, seen));
    });
    double const du_time = best_of(5, [&] { run_shell(fmt::format("du -sb '{}' > /dev/null", tree.string())); });
    fmt::print("storage accounting, 100,000 files: ours {:.3f} s, du -sb {:.3f} s, ratio {:.2f} (goal <= 1.50); {} bytes\n",
               our_time, du_time, our_time / du_time, ours);
    fs::remove_all(tree);
}

void bench_move(korvel_common::Runtime& runtime, fs::path const& base, std::uint64_t total_bytes, int small)
{
    auto const mount_point = base / "tmpfs";
    fs::create_directories(mount_point);
    auto const options = fmt::format("size={}", total_bytes * 2 + (512ULL << 20));
    bool const mounted = ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted)
        fmt::print("(no tmpfs: not root? the move stays on one file system)\n");

    auto const home = base / "home";
    auto const source = base / "source";
    auto const target = mount_point / "Korvel";
    // `small` files of about 3 KB, the rest of the bytes in 8 MB files.
    std::size_t const large_size = 8ULL << 20;
    int const large = static_cast<int>((total_bytes - static_cast<std::uint64_t>(small) * 3000) / large_size);

    auto prepare = [&] {
        fs::remove_all(source);
        fs::remove_all(target);
        fs::create_directories(home);
        build_tree(source, small, large, large_size);
        run_shell("sync");
    };

    prepare();
    auto pool = runtime.block_on(korvel_db::pool::connect(source / "user_data.db"));
    if (!pool) {
        fmt::print(stderr, "database: {}\n", pool.error().display());
        std::exit(1);
    }
    auto record = settings::LauncherSettings::defaults_for_machine_memory(8192);
    record.data_dir = source;
    auto state = make_state(home, source, *pool, record);
    double const our_time = seconds_of([&] {
        auto moved = runtime.block_on(relocate::relocate(state, source, target, {}));
        if (!moved) {
            fmt::print(stderr, "move: {}\n", moved.error().display());
            std::exit(1);
        }
        pool->close();
        // The next start runs from the new folder and discards the old copy.
        auto next_pool = runtime.block_on(korvel_db::pool::connect(target / "user_data.db"));
        auto restarted = make_state(home, target, *next_pool, state->settings().snapshot());
        auto discarded = runtime.block_on(relocate::discard_leftovers(restarted));
        if (!discarded) {
            fmt::print(stderr, "discard: {}\n", discarded.error().display());
            std::exit(1);
        }
        next_pool->close();
    });

    prepare();
    double const reference = seconds_of([&] {
        run_shell(fmt::format("cp -a '{}' '{}' && rm -rf '{}'", source.string(), target.string(), source.string()));
    });
    fmt::print("move of {} MB across file systems: ours {:.2f} s, cp -a + rm -rf {:.2f} s, ratio {:.2f}\n",
               total_bytes / 1'000'000, our_time, reference, our_time / reference);

    fs::remove_all(target);
    fs::remove_all(source);
    fs::remove_all(home);
    if (mounted)
        ::umount(mount_point.c_str());
    fs::remove(mount_point);
}

} // namespace

int main(int argc, char** argv)
{
    bool full = false;
    fs::path dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--full")
            full = true;
        else if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
    }
    auto const base = dir / fmt::format("bench_data_dir.{}", ::getpid());
    fs::create_directories(base);
    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 4, .max_blocking_threads = 64});
    bench_accounting(runtime, base);
    bench_move(runtime, base, full ? 2'000'000'000ULL : 256'000'000ULL, full ? 20'000 : 5'000);
    runtime.shutdown();
    fs::remove_all(base);
    return 0;
}
