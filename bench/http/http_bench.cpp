// The HTTP service against the curl command-line tool, on the same local fake
// server in the same run:
//   - 2,000 small GETs (1 to 32 KiB) with 32 in flight
//     (curl: --parallel --parallel-max 32, every body to /dev/null);
//   - one large GET (default 500 MB) read to the end and dropped
//     (curl: -o /dev/null).
// Each figure is the best of `--rounds` runs (default 3).
//
// Usage: http_bench [--large-mb N] [--small N] [--rounds N]

#include <korvel_fake_world/fake_server.hpp>
#include <korvel_net/service/http_service.hpp>

#include <korvel_common/runtime.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using korvel_common::Task;
using namespace korvel_fake_world;
using namespace korvel_net;

std::uint64_t small_size(std::size_t index) { return 1024 + (index * 7919) % (31 * 1024); }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Task<std::uint64_t> fetch_worker(service::HttpService svc, std::string base, std::atomic<std::size_t>& next,
                                 std::size_t count)
{
    std::uint64_t bytes = 0;
    while (true) {
        std::size_t const index = next.fetch_add(1);
        if (index >= count)
            co_return bytes;
        auto response = co_await service::send(svc, http::Request("GET", base + "/small/" + std::to_string(index)));
        if (!response)
            throw std::runtime_error(response.error().display());
        auto body = co_await response->bytes();
        if (!body)
            throw std::runtime_error(body.error().display());
        bytes += body->size();
    }
}

// 32 workers take the next index until the set is done; the calling thread
// waits outside the runtime.
std::uint64_t fetch_small(korvel_common::Runtime& runtime, service::HttpService const& svc, std::string const& base,
                          std::size_t count)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::future<std::uint64_t>> workers;
    for (int i = 0; i < 32; ++i)
        workers.push_back(
            boost::asio::co_spawn(runtime.context(), fetch_worker(svc, base, next, count), boost::asio::use_future));
    std::uint64_t total = 0;
    for (auto& worker : workers)
        total += worker.get();
    return total;
}

Task<std::uint64_t> fetch_large(service::HttpService svc, std::string url)
{
    auto response = co_await service::send(svc, http::Request("GET", url));
    if (!response)
        throw std::runtime_error(response.error().display());
    std::uint64_t bytes = 0;
    while (true) {
        auto chunk = co_await response->chunk();
        if (!chunk)
            throw std::runtime_error(chunk.error().display());
        if (!*chunk)
            co_return bytes;
        bytes += (*chunk)->size();
    }
}

double run_command(std::string const& command)
{
    auto start = Clock::now();
    int status = std::system(command.c_str());
    double elapsed = seconds_since(start);
    if (status != 0)
        throw std::runtime_error("command failed: " + command);
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t large_mb = 500;
    std::size_t small_count = 2000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--large-mb")
            large_mb = std::stoull(argv[i + 1]);
        else if (flag == "--small")
            small_count = std::stoul(argv[i + 1]);
        else if (flag == "--rounds")
            rounds = std::stoi(argv[i + 1]);
    }
    std::uint64_t const large_bytes = large_mb * 1000 * 1000;

    FakeServer server;
    server.on_prefix("/small/", [](RecordedRequest const& request, Reply& reply) {
        std::size_t index = std::stoul(request.path.substr(7));
        reply.generated(small_size(index));
    });
    server.get("/large", [large_bytes](RecordedRequest const&, Reply& reply) { reply.generated(large_bytes); });

    korvel_common::Runtime runtime({.worker_threads = 8, .max_blocking_threads = 8});
    service::ServiceOptions options;
    options.outcome_hook = [](bool) {};
    auto svc = service::HttpService::create(service::NetConfig::built_in(), std::move(options)).value();

    auto config = std::filesystem::temp_directory_path() / ("http_bench_" + std::to_string(::getpid()) + ".curl");
    {
        std::ofstream out(config);
        for (std::size_t i = 0; i < small_count; ++i)
            out << "url = \"" << server.url("/small/" + std::to_string(i)) << "\"\noutput = \"/dev/null\"\n";
    }
    std::string const curl_small = fmt::format("curl -s --fail --parallel --parallel-max 32 -K {}", config.string());
    std::string const curl_large = fmt::format("curl -s --fail -o /dev/null {}", server.url("/large"));

    std::uint64_t small_bytes = 0;
    for (std::size_t i = 0; i < small_count; ++i)
        small_bytes += small_size(i);

    double ours_small = 1e9, curl_small_best = 1e9, ours_large = 1e9, curl_large_best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto fetched = fetch_small(runtime, svc, server.url(), small_count);
        ours_small = std::min(ours_small, seconds_since(start));
        if (fetched != small_bytes)
            throw std::runtime_error("small set: wrong byte count");
        curl_small_best = std::min(curl_small_best, run_command(curl_small));

        start = Clock::now();
        auto large = runtime.block_on(fetch_large(svc, server.url("/large")));
        ours_large = std::min(ours_large, seconds_since(start));
        if (large != large_bytes)
            throw std::runtime_error("large file: wrong byte count");
        curl_large_best = std::min(curl_large_best, run_command(curl_large));
    }
    std::filesystem::remove(config);

    fmt::print("HTTP service vs curl {} on the local fake (best of {} rounds)\n", "7.88", rounds);
    fmt::print("  {} small GETs, 32 in flight ({:.1f} MiB)\n", small_count, small_bytes / 1048576.0);
    fmt::print("    korvel_net: {:.3f} s  {:8.0f} requests/s\n", ours_small, small_count / ours_small);
    fmt::print("    curl:       {:.3f} s  {:8.0f} requests/s\n", curl_small_best, small_count / curl_small_best);
    fmt::print("    ratio (curl time / ours): {:.2f}  (> 1: ahead of curl)\n", curl_small_best / ours_small);
    fmt::print("  one {} MB GET\n", large_mb);
    fmt::print("    korvel_net: {:.3f} s  {:8.1f} MB/s\n", ours_large, large_bytes / 1e6 / ours_large);
    fmt::print("    curl:       {:.3f} s  {:8.1f} MB/s\n", curl_large_best, large_bytes / 1e6 / curl_large_best);
    fmt::print("    ratio (our throughput / curl's): {:.2f}  (goal: at least 0.90)\n", curl_large_best / ours_large);
    return 0;
}
