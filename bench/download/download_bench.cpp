// The verified downloader against the curl command-line tool, on the same
// local fake server in the same run:
//   - the asset-object set of game version 1.8.9: 734 objects with the sizes
//     of the real asset index (generated payloads), 32 downloads at once,
//     each written to disk and its SHA-1 checked
//     (curl: --parallel --parallel-max 32 with one -o per URL, no check);
//   - one large file (default 1000 MB), written to disk and its SHA-1 checked
//     (curl: plain -o).
// The server runs in a child process so that the CPU time shown for our side
// is the downloader's alone (curl's is that of its own process). Each figure
// is the best of `--rounds` runs.
//
// Usage: download_bench [--big-mb N] [--rounds N] [--dir PATH] [--only set|big|serve] [--log FILTER]
// "--only serve" starts the fake server alone, prints its URLs and the large
// file's SHA-1, and serves until the program is stopped (for profiling other
// clients against the same server).

#include <korvel_fake_world/fake_server.hpp>
#include <korvel_net/download/verified.hpp>
#include <korvel_net/service/http_service.hpp>

#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>
#include <vellaio/hash/digest.hpp>

#include <httplib.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fmt/format.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using korvel_common::Task;
namespace fs = std::filesystem;
using namespace korvel_net;

// Every payload is cut from this block: an object from its own offset, the
// large file by repeating it.
constexpr std::size_t BLOCK = 16 * 1024 * 1024;

std::string const& block()
{
    static std::string const bytes = [] {
        std::string out(BLOCK, '\0');
        std::mt19937_64 random(1889);
        for (std::size_t i = 0; i < out.size(); i += 8) {
            std::uint64_t value = random();
            std::memcpy(out.data() + i, &value, 8);
        }
        return out;
    }();
    return bytes;
}

struct Corpus {
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> offsets;
    std::vector<std::string> sha1;
    std::uint64_t bytes = 0;
};

Corpus load_corpus()
{
    std::ifstream in(std::string(KORVEL_FIXTURES_DIR) + "/game-metadata/assets-index-1.8-legacy-launcher-2016.json");
    auto const index = nlohmann::json::parse(in);
    Corpus corpus;
    for (auto const& [name, object] : index.at("objects").items()) {
        std::uint64_t const size = object.at("size").get<std::uint64_t>();
        std::uint64_t const offset = (corpus.sizes.size() * 104'729) % (BLOCK - size);
        corpus.sizes.push_back(size);
        corpus.offsets.push_back(offset);
        corpus.bytes += size;
    }
    for (std::size_t i = 0; i < corpus.sizes.size(); ++i)
        corpus.sha1.push_back(vellaio::hash::sha1_hex(std::string_view(block()).substr(corpus.offsets[i], corpus.sizes[i])));
    return corpus;
}

std::string sha1_of_repeated(std::uint64_t length)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    for (std::uint64_t done = 0; done < length;) {
        std::uint64_t const piece = std::min<std::uint64_t>(BLOCK, length - done);
        EVP_DigestUpdate(context, block().data(), piece);
        done += piece;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    return vellaio::hash::to_hex(std::span<std::uint8_t const>(digest, size));
}

// Serves `length` bytes starting at `base` of the block (repeating it), with
// byte ranges, from memory.
void serve_slice(httplib::Response& response, std::string const& range, std::uint64_t base, std::uint64_t length)
{
    std::uint64_t first = 0, last = length - 1;
    bool ranged = false;
    if (range.starts_with("bytes=")) {
        char dash = 0;
        std::istringstream in(range.substr(6));
        if ((in >> first) && (in >> dash) && dash == '-') {
            ranged = true;
            if (!(in >> last) || last >= length)
                last = length - 1;
        }
    }
    response.set_header("Accept-Ranges", "bytes");
    if (ranged) {
        response.status = 206;
        response.set_header("Content-Range", fmt::format("bytes {}-{}/{}", first, last, length));
    } else {
        response.status = 200;
    }
    std::uint64_t const start = base + first;
    response.set_content_provider(static_cast<std::size_t>(last - first + 1), "application/octet-stream",
                                  [start](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
                                      std::uint64_t const at = (start + offset) % BLOCK;
                                      std::size_t const piece = std::min<std::size_t>(
                                          {remaining, static_cast<std::size_t>(BLOCK - at), 256 * 1024});
                                      return sink.write(block().data() + at, piece);
                                  });
}

// The fake server in a child process; its port comes back through a pipe and
// it runs until killed.
pid_t start_server(Corpus const& corpus, std::uint64_t big_bytes, std::uint16_t& port)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t const child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // The server never outlives the bench, also when the bench is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(fds[0]);
        korvel_fake_world::FakeServer server;
        server.on_prefix("/objects/", [&corpus](korvel_fake_world::RecordedRequest const& request,
                                                korvel_fake_world::Reply& reply) {
            std::size_t const index = std::stoul(request.path.substr(9));
            serve_slice(reply.raw(), request.header("range").value_or(""), corpus.offsets[index], corpus.sizes[index]);
        });
        server.get("/big", [big_bytes](korvel_fake_world::RecordedRequest const& request,
                                       korvel_fake_world::Reply& reply) {
            serve_slice(reply.raw(), request.header("range").value_or(""), 0, big_bytes);
        });
        std::uint16_t const bound = server.port();
        (void)!::write(fds[1], &bound, sizeof(bound));
        ::close(fds[1]);
        while (true)
            ::pause();
    }
    ::close(fds[1]);
    if (::read(fds[0], &port, sizeof(port)) != sizeof(port))
        throw std::runtime_error("the server did not start");
    ::close(fds[0]);
    return child;
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double cpu_seconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](timeval const& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost run_command(std::string const& command)
{
    double const cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    auto const start = Clock::now();
    int const status = std::system(command.c_str());
    Cost cost{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
    if (status != 0)
        throw std::runtime_error("command failed: " + command);
    return cost;
}

template<typename F>
Cost measure_ours(F&& work)
{
    double const cpu_before = cpu_seconds(RUSAGE_SELF);
    auto const start = Clock::now();
    work();
    return Cost{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds(RUSAGE_SELF) - cpu_before};
}

Task<void> fetch_worker(service::HttpService svc, std::string base, fs::path root, Corpus const& corpus,
                        std::atomic<std::size_t>& next)
{
    while (true) {
        std::size_t const index = next.fetch_add(1);
        if (index >= corpus.sizes.size())
            co_return;
        std::string const& sha1 = corpus.sha1[index];
        download::DownloadRequest request;
        request.url = fmt::format("{}/objects/{}", base, index);
        request.dest = root / sha1.substr(0, 2) / sha1;
        request.expected = download::Checksum::sha1(sha1);
        request.expected_size = corpus.sizes[index];
        auto done = co_await download::download_verified(svc, nullptr, std::move(request));
        if (!done)
            throw std::runtime_error(done.error().display());
    }
}

void fetch_set(korvel_common::Runtime& runtime, service::HttpService const& svc, std::string const& base,
               fs::path const& root, Corpus const& corpus)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::future<void>> workers;
    for (int i = 0; i < 32; ++i)
        workers.push_back(boost::asio::co_spawn(runtime.context(), fetch_worker(svc, base, root, corpus, next),
                                                boost::asio::use_future));
    for (auto& worker : workers)
        worker.get();
}

void print_row(char const* who, Cost const& cost, std::size_t files, std::uint64_t bytes)
{
    fmt::print("    {:<11} {:7.3f} s  {:8.0f} files/s  {:8.1f} MB/s  CPU {:6.3f} s\n", who, cost.wall,
               static_cast<double>(files) / cost.wall, static_cast<double>(bytes) / 1e6 / cost.wall, cost.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t big_mb = 1000;
    int rounds = 2;
    // For profiling: "set" or "big" runs only that part, without curl.
    std::string only;
    fs::path dir = fs::temp_directory_path() / fmt::format("download_bench_{}", ::getpid());
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const flag = argv[i];
        if (flag == "--big-mb")
            big_mb = std::stoull(argv[i + 1]);
        else if (flag == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else if (flag == "--log") {
            // The downloader's own events (for example "ranged download ended") on standard error.
            korvel_common::log::add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
            korvel_common::log::set_filter(korvel_common::log::Filter::parse(argv[i + 1]).value());
        } else if (flag == "--only")
            only = argv[i + 1];
        else if (flag == "--dir")
            dir = fs::path(argv[i + 1]) / fmt::format("download_bench_{}", ::getpid());
    }
    std::uint64_t const big_bytes = big_mb * 1000 * 1000;

    Corpus const corpus = load_corpus();
    std::string const big_sha1 = only == "set" ? std::string() : sha1_of_repeated(big_bytes);
    std::uint16_t port = 0;
    pid_t const server = start_server(corpus, big_bytes, port);
    std::string const base = fmt::format("http://127.0.0.1:{}", port);
    if (only == "serve") {
        fmt::print("{}/big ({} bytes, SHA-1 {})\n{}/objects/<index>\n", base, big_bytes, big_sha1, base);
        std::fflush(stdout);
        ::waitpid(server, nullptr, 0);
        return 0;
    }

    korvel_common::Runtime runtime;
    service::ServiceOptions options;
    options.outcome_hook = [](bool) {};
    auto svc = service::HttpService::create(service::NetConfig::built_in(), std::move(options)).value();

    fs::create_directories(dir);
    auto const curl_config = dir / "set.curl";
    {
        std::ofstream out(curl_config);
        for (std::size_t i = 0; i < corpus.sizes.size(); ++i) {
            std::string const& sha1 = corpus.sha1[i];
            out << fmt::format("url = \"{}/objects/{}\"\noutput = \"{}/curl-set/{}/{}\"\n", base, i, dir.string(),
                               sha1.substr(0, 2), sha1);
        }
    }
    std::string const curl_set =
        fmt::format("curl -s --no-progress-meter --fail --create-dirs --parallel --parallel-max 32 -K {}", curl_config.string());
    std::string const curl_big = fmt::format("curl -s --fail -o {}/curl-big.bin {}/big", dir.string(), base);

    Cost ours_set{1e9, 0}, curl_set_best{1e9, 0}, ours_big{1e9, 0}, curl_big_best{1e9, 0};
    auto keep_best = [](Cost& best, Cost const& cost) {
        if (cost.wall < best.wall)
            best = cost;
    };
    int failures = 0;
    for (int round = 0; round < rounds && !only.empty(); ++round) {
        if (only == "set") {
            fs::remove_all(dir / "ours-set");
            keep_best(ours_set, measure_ours([&] { fetch_set(runtime, svc, base, dir / "ours-set", corpus); }));
        } else {
            fs::remove(dir / "ours-big.bin");
            download::DownloadRequest request;
            request.url = base + "/big";
            request.dest = dir / "ours-big.bin";
            request.expected = download::Checksum::sha1(big_sha1);
            keep_best(ours_big, measure_ours([&] {
                          if (!runtime.block_on(download::download_verified(svc, nullptr, std::move(request))))
                              ++failures;
                      }));
        }
    }
    if (!only.empty()) {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        fs::remove_all(dir);
        fmt::print("only {}: set {:.3f} s (CPU {:.3f} s), big {:.3f} s (CPU {:.3f} s)\n", only, ours_set.wall,
                   ours_set.cpu, ours_big.wall, ours_big.cpu);
        return failures == 0 ? 0 : 1;
    }
    for (int round = 0; round < rounds; ++round) {
        fmt::print(stderr, "round {}\n", round + 1);
        fs::remove_all(dir / "ours-set");
        keep_best(ours_set, measure_ours([&] { fetch_set(runtime, svc, base, dir / "ours-set", corpus); }));
        fs::remove_all(dir / "curl-set");
        keep_best(curl_set_best, run_command(curl_set));

        fs::remove(dir / "ours-big.bin");
        keep_best(ours_big, measure_ours([&] {
                      download::DownloadRequest request;
                      request.url = base + "/big";
                      request.dest = dir / "ours-big.bin";
                      request.expected = download::Checksum::sha1(big_sha1);
                      auto done = runtime.block_on(download::download_verified(svc, nullptr, std::move(request)));
                      if (!done) {
                          fmt::print(stderr, "large file failed: {}\n", done.error().display());
                          ++failures;
                      }
                  }));
        fs::remove(dir / "curl-big.bin");
        keep_best(curl_big_best, run_command(curl_big));
    }
    if (fs::file_size(dir / "curl-big.bin") != big_bytes || fs::file_size(dir / "ours-big.bin") != big_bytes)
        ++failures;

    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir);

    std::size_t const files = corpus.sizes.size();
    fmt::print("Verified downloader vs curl 7.88 on the local fake (best of {} rounds)\n", rounds);
    fmt::print("  asset-object set of 1.8.9: {} files, {:.1f} MB, 32 at once (ours verifies every SHA-1)\n", files,
               static_cast<double>(corpus.bytes) / 1e6);
    print_row("downloader", ours_set, files, corpus.bytes);
    print_row("curl", curl_set_best, files, corpus.bytes);
    fmt::print("    time ratio (ours / curl): {:.2f}  (goal: at most 1.50)\n", ours_set.wall / curl_set_best.wall);
    fmt::print("  one {} MB file (ours verifies its SHA-1)\n", big_mb);
    print_row("downloader", ours_big, 1, big_bytes);
    print_row("curl", curl_big_best, 1, big_bytes);
    fmt::print("    time ratio (ours / curl): {:.2f}  (goal: at most 1.10)\n", ours_big.wall / curl_big_best.wall);
    return failures == 0 ? 0 : 1;
}
