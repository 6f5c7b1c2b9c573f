// Measures copy_dir and remove_dir_all against `cp -a` and `rm -rf` on the
// same trees in the same run, and prints our time over theirs.
//
//   bench_tree_ops            small trees (10,000 small files; 100 files of 1 MiB)
//   bench_tree_ops --full     100,000 small files; 1,000 files of 1 MiB
//   bench_tree_ops --dir D    build the trees under D (default: $TMPDIR or /tmp)

#include <vellaio/file/copy.hpp>
#include <vellaio/file/dir.hpp>

#include <korvel_common/runtime.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TreeShape {
    char const* name;
    int files;
    int files_per_folder;
    std::size_t file_size;
};

void build_tree(fs::path const& root, TreeShape const& shape)
{
    std::string const content(shape.file_size, 'k');
    for (int i = 0; i < shape.files; ++i) {
        auto const folder = root / fmt::format("d{:03}", i / shape.files_per_folder / 10) /
                            fmt::format("e{:03}", (i / shape.files_per_folder) % 10);
        if (i % shape.files_per_folder == 0)
            fs::create_directories(folder);
        std::ofstream(folder / fmt::format("f{:06}.dat", i), std::ios::binary) << content;
    }
}

double seconds_of(std::function<void()> const& work)
{
    ::sync();
    auto const start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run_shell(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "command failed: {}\n", command);
        std::exit(1);
    }
}

std::string quoted(fs::path const& path) { return "'" + path.string() + "'"; }

void measure(korvel_common::Runtime& runtime, fs::path const& base, TreeShape const& shape, int rounds)
{
    auto const source = base / fmt::format("{}-src", shape.name);
    build_tree(source, shape);
    double best_copy_ours = 1e30, best_copy_ref = 1e30, best_remove_ours = 1e30, best_remove_ref = 1e30;
    for (int round = 0; round < rounds; ++round) {
        auto const ours = base / fmt::format("{}-ours", shape.name);
        auto const reference = base / fmt::format("{}-ref", shape.name);
        // Alternate who goes first so that neither always meets a warmer cache.
        auto copy_ours = [&] {
            auto result = runtime.block_on(vellaio::file::copy_dir(source, ours));
            if (!result) {
                fmt::print(stderr, "copy_dir: {}\n", result.error().display());
                std::exit(1);
            }
        };
        auto copy_ref = [&] { run_shell("cp -a " + quoted(source) + " " + quoted(reference)); };
        auto remove_ours = [&] {
            auto result = runtime.block_on(vellaio::file::remove_dir_all(ours));
            if (!result) {
                fmt::print(stderr, "remove_dir_all: {}\n", result.error().display());
                std::exit(1);
            }
        };
        auto remove_ref = [&] { run_shell("rm -rf " + quoted(reference)); };
        if (round % 2 == 0) {
            best_copy_ours = std::min(best_copy_ours, seconds_of(copy_ours));
            best_copy_ref = std::min(best_copy_ref, seconds_of(copy_ref));
            best_remove_ours = std::min(best_remove_ours, seconds_of(remove_ours));
            best_remove_ref = std::min(best_remove_ref, seconds_of(remove_ref));
        } else {
            best_copy_ref = std::min(best_copy_ref, seconds_of(copy_ref));
            best_copy_ours = std::min(best_copy_ours, seconds_of(copy_ours));
            best_remove_ref = std::min(best_remove_ref, seconds_of(remove_ref));
            best_remove_ours = std::min(best_remove_ours, seconds_of(remove_ours));
        }
    }
    fmt::print("{:>28}  copy_dir {:7.3f} s   cp -a  {:7.3f} s   ratio {:5.2f}\n",
               fmt::format("{} x {} B", shape.files, shape.file_size), best_copy_ours, best_copy_ref,
               best_copy_ours / best_copy_ref);
    fmt::print("{:>28}  remove   {:7.3f} s   rm -rf {:7.3f} s   ratio {:5.2f}\n", "", best_remove_ours,
               best_remove_ref, best_remove_ours / best_remove_ref);
    fs::remove_all(source);
}

} // namespace

int main(int argc, char** argv)
{
    bool full = false;
    fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--full")
            full = true;
        else if (arg == "--dir" && i + 1 < argc)
            base = argv[++i];
    }
    base /= fmt::format("bench-tree-ops-{}", ::getpid());
    fs::create_directories(base);

    korvel_common::Runtime runtime;
    TreeShape const small{"small", full ? 100'000 : 10'000, 100, 100};
    TreeShape const large{"large", full ? 1'000 : 100, 50, std::size_t{1} << 20};
    fmt::print("tree_ops ({}), under {}\n", full ? "full sizes" : "short run; --full for the full sizes", base.string());
    measure(runtime, base, small, full ? 2 : 3);
    measure(runtime, base, large, full ? 2 : 3);
    fs::remove_all(base);
    return 0;
}
