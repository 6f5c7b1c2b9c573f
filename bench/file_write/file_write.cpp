// Measures the file layer's writes against dd on the same disk, in one run:
//
//   write_atomic latency: replacing a 4 KiB file (scratch file, flush, rename,
//   folder flush) against `dd bs=4096 count=1 conv=fsync`. dd's figure
//   includes starting a process, so the cost of a dd that writes nothing is
//   measured too and subtracted for the adjusted ratio.
//
//   write_stream throughput for chunks of 4 KiB, 64 KiB and 1 MiB against
//   `dd if=/dev/zero bs=<chunk> conv=fsync`. write_stream does not flush to the
//   disk, so it is shown alone and with one fsync of the result, which is the
//   figure comparable with dd.
//
// Usage: bench_file_write [--size-mib N] [--rounds N] [--iterations N] [--dir FOLDER]
// (defaults: 64 MiB per stream, the median of 3 rounds per chunk size, 100
// replacements, a temporary folder). Disk timings on a virtual machine vary a
// lot from run to run: compare figures of one run only.

#include <vellaio/file/atomic.hpp>
#include <vellaio/file/tempdir.hpp>
#include <vellaio/file/write.hpp>

#include <korvel_common/runtime.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vellaio::file::Bytes;
using vellaio::file::Chunk;
using vellaio::Path;

struct Options {
    std::uint64_t size_mib = 64;
    int iterations = 100;
    int rounds = 3;
    std::optional<Path> dir;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const flag = argv[i];
        if (flag == "--size-mib")
            options.size_mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--iterations")
            options.iterations = std::atoi(argv[i + 1]);
        else if (flag == "--rounds")
            options.rounds = std::atoi(argv[i + 1]);
        else if (flag == "--dir")
            options.dir = Path(argv[i + 1]);
    }
    return options;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs dd with the given arguments and returns how long it took.
double time_dd(std::vector<std::string> const& args)
{
    std::vector<char*> argv;
    std::string program = "dd";
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto const start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) {
        fmt::print(stderr, "cannot start dd\n");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto const took = seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "dd failed\n");
        std::exit(1);
    }
    return took;
}

void fsync_file(Path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The same chunk again and again, `count` times.
class RepeatStream {
public:
    RepeatStream(Chunk chunk, std::uint64_t count) : m_chunk(std::move(chunk)), m_left(count) {}

    korvel_common::Task<std::optional<vellaio::file::StreamItem<vellaio::VellaIOError>>> next()
    {
        if (m_left == 0)
            co_return std::nullopt;
        --m_left;
        co_return vellaio::file::StreamItem<vellaio::VellaIOError>(m_chunk);
    }

private:
    Chunk m_chunk;
    std::uint64_t m_left;
};

void bench_atomic(korvel_common::Runtime& runtime, Path const& dir, int iterations)
{
    constexpr std::size_t SIZE = 4096;
    Bytes const content(SIZE, 'x');
    auto const target = dir / "atomic.bin";
    auto const source = dir / "source.bin";
    auto const dd_target = dir / "dd.bin";
    {
        auto done = runtime.block_on(vellaio::file::write_atomic(source, content));
        if (!done) {
            fmt::print(stderr, "{}\n", done.error());
            std::exit(1);
        }
    }
    std::vector<double> ours;
    std::vector<double> dd;
    std::vector<double> dd_idle;
    for (int i = 0; i < iterations; ++i) {
        auto const start = Clock::now();
        auto done = runtime.block_on(vellaio::file::write_atomic(target, content));
        ours.push_back(seconds(Clock::now() - start));
        if (!done) {
            fmt::print(stderr, "{}\n", done.error());
            std::exit(1);
        }
        dd.push_back(time_dd({"if=" + source.string(), "of=" + dd_target.string(), "bs=4096", "count=1",
                              "conv=fsync", "status=none"}));
        dd_idle.push_back(time_dd({"if=" + source.string(), "of=/dev/null", "bs=4096", "count=0", "status=none"}));
    }
    double const ours_ms = median(ours) * 1e3;
    double const dd_ms = median(dd) * 1e3;
    double const idle_ms = median(dd_idle) * 1e3;
    double const dd_write_ms = std::max(dd_ms - idle_ms, 1e-6);
    fmt::print("write_atomic, 4 KiB, median of {}:\n", iterations);
    fmt::print("  write_atomic {:8.3f} ms\n", ours_ms);
    fmt::print("  dd conv=fsync {:7.3f} ms (process start alone {:.3f} ms, so {:.3f} ms writing)\n", dd_ms, idle_ms,
               dd_write_ms);
    fmt::print("  ratio write_atomic / dd: {:.2f} raw, {:.2f} without dd's process start\n\n", ours_ms / dd_ms,
               ours_ms / dd_write_ms);
}

void bench_stream(korvel_common::Runtime& runtime, Path const& dir, std::uint64_t size_mib, int rounds)
{
    std::uint64_t const total = size_mib << 20;
    auto const target = dir / "stream.bin";
    auto const dd_target = dir / "dd-stream.bin";
    fmt::print("write_stream, {} MiB, size hint = total, median of {} rounds:\n", size_mib, rounds);
    fmt::print("  {:>8} {:>14} {:>20} {:>16} {:>14}\n", "chunk", "stream MB/s", "stream+fsync MB/s", "dd fsync MB/s",
               "ratio (fsync)");
    for (std::size_t chunk_size : {std::size_t{4096}, std::size_t{64 * 1024}, std::size_t{1 << 20}}) {
        auto chunk = std::make_shared<Bytes const>(chunk_size, 0);
        std::uint64_t const count = total / chunk_size;
        double const mb = static_cast<double>(count * chunk_size) / 1e6;
        std::vector<double> stream_rates;
        std::vector<double> synced_rates;
        std::vector<double> dd_rates;
        for (int round = 0; round < rounds; ++round) {
            std::filesystem::remove(target);
            auto const start = Clock::now();
            RepeatStream stream(chunk, count);
            auto done = runtime.block_on(
                vellaio::file::write_stream<vellaio::VellaIOError>(target, total, std::move(stream)));
            auto const written = Clock::now();
            if (!done) {
                fmt::print(stderr, "{}\n", done.error());
                std::exit(1);
            }
            fsync_file(target);
            auto const flushed = Clock::now();
            std::filesystem::remove(dd_target);
            double const dd = time_dd({"if=/dev/zero", "of=" + dd_target.string(), fmt::format("bs={}", chunk_size),
                                       fmt::format("count={}", count), "conv=fsync", "status=none"});
            stream_rates.push_back(mb / seconds(written - start));
            synced_rates.push_back(mb / seconds(flushed - start));
            dd_rates.push_back(mb / dd);
        }
        double const synced = median(synced_rates);
        double const dd = median(dd_rates);
        fmt::print("  {:>8} {:>14.0f} {:>20.0f} {:>16.0f} {:>14.2f}\n",
                   chunk_size >= (1 << 20) ? fmt::format("{} MiB", chunk_size >> 20)
                                           : fmt::format("{} KiB", chunk_size >> 10),
                   median(stream_rates), synced, dd, synced / dd);
    }
    std::filesystem::remove(target);
    std::filesystem::remove(dd_target);
}

} // namespace

int main(int argc, char** argv)
{
    auto const options = parse(argc, argv);
    korvel_common::Runtime runtime;
    std::optional<vellaio::file::TempFolder> temp;
    Path dir;
    if (options.dir) {
        dir = *options.dir;
    } else {
        auto folder = runtime.block_on(vellaio::file::tempdir());
        if (!folder) {
            fmt::print(stderr, "{}\n", folder.error());
            return 1;
        }
        temp = std::move(*folder);
        dir = temp->path();
    }
    fmt::print("folder: {}\n\n", dir.string());
    bench_atomic(runtime, dir, std::max(options.iterations, 1));
    bench_stream(runtime, dir, std::max<std::uint64_t>(options.size_mib, 1), std::max(options.rounds, 1));
    temp.reset();
    runtime.shutdown();
    return 0;
}
