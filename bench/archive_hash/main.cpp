// Throughput of the launcher's file hashing and ZIP extraction beside the
// system tools doing the same work in the same run. Prints each figure and the
// ratio (ours / theirs for throughput, theirs / ours for time).

#include "vellaio/archive/unpack.hpp"
#include "vellaio/hash/digest.hpp"

#include <korvel_common/runtime.hpp>

#include <fmt/format.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_of(auto&& fn)
{
    auto const start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs, to keep noise from the page cache and the scheduler out.
double best_of(int runs, auto&& prepare, auto&& fn)
{
    double best = 1e100;
    for (int i = 0; i < runs; ++i) {
        prepare();
        best = std::min(best, seconds_of(fn));
    }
    return best;
}

void run_command(std::string const& command)
{
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "command failed: {}\n", command);
        std::exit(1);
    }
}

void write_random_file(fs::path const& path, std::uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < bytes; written += block.size() * 8) {
        for (auto& word : block)
            word = rng();
        out.write(reinterpret_cast<char const*>(block.data()),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(block.size() * 8, bytes - written)));
    }
}

// Many small, moderately compressible entries in a few hundred folders, like a
// Java runtime or a large modpack.
void write_many_entry_zip(fs::path const& path, std::uint64_t total_bytes)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::mt19937 rng(7);
    std::vector<std::string> contents;
    std::uint64_t total = 0;
    for (int i = 0; total < total_bytes; ++i) {
        std::size_t const size = 2'000 + rng() % 20'000;
        std::string data(size, ' ');
        for (std::size_t k = 0; k < size; ++k)
            data[k] = static_cast<char>("abcdefghij klmnop\n"[rng() % 18]);
        total += size;
        contents.push_back(std::move(data));
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
        zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
        auto const name = fmt::format("pkg{}/sub{}/file{}.class", i % 40, i % 7, i);
        zip_int64_t const index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    zip_close(archive);
    fmt::print("  archive: {} entries, {:.0f} MB unpacked, {:.0f} MB packed\n", contents.size(), total / 1e6,
               fs::file_size(path) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t hash_mib = 1024;
    std::uint64_t zip_mib = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const flag = argv[i];
        if (flag == "--hash-mib")
            hash_mib = std::stoull(argv[i + 1]);
        else if (flag == "--zip-mib")
            zip_mib = std::stoull(argv[i + 1]);
    }
    fs::path const work = fs::temp_directory_path() / fmt::format("bench_archive_hash.{}", ::getpid());
    fs::create_directories(work);
    korvel_common::Runtime runtime;

    fmt::print("hashing a {} MiB file\n", hash_mib);
    auto const file = work / "big.bin";
    write_random_file(file, hash_mib << 20);
    double const mb = static_cast<double>(hash_mib << 20) / 1e6;
    auto nothing = [] {};
    for (auto [name, tool, algorithm] : {std::tuple{"SHA-1", "sha1sum", vellaio::hash::Algorithm::Sha1},
                                         std::tuple{"SHA-512", "sha512sum", vellaio::hash::Algorithm::Sha512}}) {
        double const ours = best_of(3, nothing, [&, algo = algorithm] {
            auto task = algo == vellaio::hash::Algorithm::Sha1 ? vellaio::hash::sha1_file(file) : vellaio::hash::sha512_file(file);
            if (!runtime.block_on(std::move(task)))
                std::exit(1);
        });
        double const theirs = best_of(3, nothing, [&] { run_command(fmt::format("{} '{}' > /dev/null", tool, file.string())); });
        fmt::print("  {:8} ours {:7.0f} MB/s   {:10} {:7.0f} MB/s   ratio {:.2f}x\n", name, mb / ours, tool, mb / theirs,
                   theirs / ours);
    }
    fs::remove(file);

    fmt::print("extracting a ZIP of ~{} MB in many small entries\n", zip_mib);
    auto const zip = work / "many.zip";
    write_many_entry_zip(zip, zip_mib * 1'000'000);
    auto const out = work / "out";
    auto clear = [&] { fs::remove_all(out); };
    double const ours = best_of(3, clear, [&] {
        auto result = runtime.block_on(vellaio::archive::extract_zip(zip, out));
        if (!result) {
            fmt::print(stderr, "extract_zip failed: {}\n", result.error().display());
            std::exit(1);
        }
    });
    double const unzip = best_of(3, clear, [&] { run_command(fmt::format("unzip -q -o '{}' -d '{}'", zip.string(), out.string())); });
    double const bsdtar = best_of(3, clear, [&] {
        fs::create_directories(out);
        run_command(fmt::format("bsdtar -xf '{}' -C '{}'", zip.string(), out.string()));
    });
    fmt::print("  extract_zip {:6.3f} s   unzip -q {:6.3f} s (ratio {:.2f}x)   bsdtar -xf {:6.3f} s (ratio {:.2f}x)\n", ours, unzip,
               unzip / ours, bsdtar, bsdtar / ours);
    fs::remove_all(work);
    return 0;
}
