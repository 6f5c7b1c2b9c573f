// The game install of 1.8.9 from the fake game hosts, with every file of the
// real documents served at its real size (asset objects, client jar,
// libraries, Linux natives jars, asset index):
//   - cold install: index, plan, every download with its digest checked,
//     natives unpacked (best of --rounds, each into a fresh data folder);
//   - reference: the same file list fetched by `curl --parallel
//     --parallel-max 32` into a fresh folder;
//   - verification of the complete install (every file hashed);
//   - the pre-launch missing-file check (mean of many calls).
// Goal: install ≤ 1.5 × curl; verification < 1/3 of the install.
//
// Usage: game_install_bench [--rounds N] [--assets N]   (--assets 0: all)

#include <korvel_fake_world/game_files.hpp>
#include <korvel_mc/install/game_download.hpp>
#include <korvel_mc/install/missing.hpp>
#include <korvel_mc/install/net_fetcher.hpp>
#include <korvel_mc/install/verify.hpp>

#include <korvel_common/runtime.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel_mc;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

fs::path fresh_folder(std::string const& name)
{
    auto path = fs::temp_directory_path() / fmt::format("korvel-game-install-bench-{}-{}", ::getpid(), name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

struct Line {
    std::string what;
    double seconds;
    std::size_t files;
    std::uint64_t bytes;
};

void print(Line const& line)
{
    fmt::print("{:<40} {:>9.3f} s {:>9.0f} files/s {:>9.1f} MB/s\n", line.what, line.seconds,
               line.files / line.seconds, line.bytes / 1e6 / line.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    std::size_t assets = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (flag == "--assets")
            assets = static_cast<std::size_t>(std::atoll(argv[i + 1]));
    }

    korvel_fake_world::FakeServer server;
    korvel_fake_world::GameWorldOptions options;
    options.fixtures_dir = KORVEL_FIXTURES_DIR;
    options.asset_limit = assets;
    korvel_fake_world::GameFileWorld world(server, options);
    auto version = *quorvane::api::minecraft::decode_version_info(world.vanilla_document());
    version.id = "1.8.9";

    korvel_common::Runtime runtime;
    auto service = korvel_net::service::HttpService::create(korvel_net::service::NetConfig::built_in());
    if (!service) {
        fmt::print(stderr, "no HTTP service: {}\n", service.error().display());
        return 1;
    }
    auto fetcher = std::make_shared<download::NetFileFetcher>(*service);

    // The files one install fetches on Linux, as (URL path, bytes).
    std::vector<std::string> linux_paths;
    std::uint64_t linux_bytes = 0;
    {
        auto folder = fresh_folder("probe");
        install::InstallContext context{install::GameFolders::at(folder), fetcher, {}, nullptr, std::nullopt,
                                        install::Platform::Linux};
        context.endpoints.asset_objects_base = world.asset_objects_base();
        context.endpoints.libraries_base = world.libraries_base();
        auto before = server.requests().size();
        auto done = runtime.block_on(install::download_minecraft(context, version, "amd64", false, false,
                                                                 install::NativesMode::Extract));
        if (!done) {
            fmt::print(stderr, "install failed: {}\n", done.error().display());
            return 1;
        }
        auto requests = server.requests();
        for (std::size_t i = before; i < requests.size(); ++i) {
            linux_paths.push_back(requests[i].path);
            linux_bytes += world.payloads().at(requests[i].path).body.size();
        }
        fs::remove_all(folder);
    }
    fmt::print("1.8.9 install from the fake hosts: {} files, {:.1f} MB\n\n", linux_paths.size(), linux_bytes / 1e6);

    double best_install = 1e9;
    fs::path kept;
    for (int round = 0; round < rounds; ++round) {
        auto folder = fresh_folder(fmt::format("install-{}", round));
        install::InstallContext context{install::GameFolders::at(folder), fetcher, {}, nullptr, std::nullopt,
                                        install::Platform::Linux};
        context.endpoints.asset_objects_base = world.asset_objects_base();
        context.endpoints.libraries_base = world.libraries_base();
        auto start = Clock::now();
        auto done = runtime.block_on(install::download_minecraft(context, version, "amd64", false, false,
                                                                 install::NativesMode::Extract));
        auto took = seconds_since(start);
        if (!done) {
            fmt::print(stderr, "install failed: {}\n", done.error().display());
            return 1;
        }
        best_install = std::min(best_install, took);
        if (!kept.empty())
            fs::remove_all(kept);
        kept = folder;
    }

    double best_curl = 1e9;
    for (int round = 0; round < rounds; ++round) {
        auto folder = fresh_folder(fmt::format("curl-{}", round));
        auto config = folder / "files.cfg";
        {
            std::ofstream out(config);
            for (std::size_t i = 0; i < linux_paths.size(); ++i)
                out << "url = \"" << server.url(linux_paths[i]) << "\"\noutput = \"" << (folder / std::to_string(i)).string()
                    << "\"\n";
        }
        auto command = fmt::format("curl --silent --no-progress-meter --fail --parallel --parallel-max 32 --config '{}'", config.string());
        auto start = Clock::now();
        int status = std::system(command.c_str());
        auto took = seconds_since(start);
        if (status != 0) {
            fmt::print(stderr, "curl failed ({})\n", status);
            return 1;
        }
        best_curl = std::min(best_curl, took);
        fs::remove_all(folder);
    }

    auto context = install::InstallContext{install::GameFolders::at(kept), fetcher, {}, nullptr, std::nullopt,
                                           install::Platform::Linux};
    auto index = *quorvane::api::minecraft::decode_assets_index(world.assets_index_document());
    double best_verify = 1e9;
    std::uint64_t verified_files = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto report = runtime.block_on(install::verify_game_files(context, version, index, "amd64", false));
        auto took = seconds_since(start);
        if (!report || report->corrupt + report->missing != 0) {
            fmt::print(stderr, "verification found problems\n");
            return 1;
        }
        verified_files = report->checked;
        best_verify = std::min(best_verify, took);
    }

    int const checks = 200;
    auto start = Clock::now();
    for (int i = 0; i < checks; ++i) {
        auto missing = install::game_files_missing(context.folders, version, "amd64", false, install::Platform::Linux);
        if (!missing || *missing) {
            fmt::print(stderr, "pre-launch check found a problem\n");
            return 1;
        }
    }
    auto check_each = seconds_since(start) / checks;

    print({"install (cold, digests checked)", best_install, linux_paths.size(), linux_bytes});
    print({"curl --parallel --parallel-max 32", best_curl, linux_paths.size(), linux_bytes});
    print({"verification of the complete install", best_verify, verified_files, linux_bytes});
    fmt::print("{:<40} {:>9.3f} ms\n\n", "pre-launch missing-file check", check_each * 1000);
    fmt::print("install / curl: {:.2f} (goal <= 1.50)\n", best_install / best_curl);
    fmt::print("verification / install: {:.2f} (goal < 0.33); verification / curl: {:.2f}\n",
               best_verify / best_install, best_verify / best_curl);
    fs::remove_all(kept);
    return 0;
}
