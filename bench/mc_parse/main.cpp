// Parsing speed of the two large metadata documents on hot paths: the game's
// version manifest and a 1.8 asset index. Each is measured three ways in the
// same run: the typed strict reader the launcher uses (simdjson DOM plus the
// typed reading rules), simdjson's DOM parse alone (the floor), and
// nlohmann::json's DOM parse (the reader we did not choose for them).
//
//   bench_mc_parse [--seconds N]    (default 1 second per measurement)

#include <quorvane/api/minecraft/version_info.hpp>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

std::string read_file(std::string const& relative)
{
    std::ifstream in(std::string(KORVEL_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Megabytes per second of repeated runs over `bytes` for about `seconds`.
double measure(std::size_t bytes, double seconds, std::function<bool()> const& once)
{
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i) {
        if (!once()) {
            std::fprintf(stderr, "parse failed\n");
            std::exit(1);
        }
    }
    std::size_t runs = 0;
    auto start = clock::now();
    auto deadline = start + std::chrono::duration<double>(seconds);
    while (clock::now() < deadline) {
        once();
        ++runs;
    }
    double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    return static_cast<double>(bytes) * static_cast<double>(runs) / elapsed / 1e6;
}

void report(char const* name, std::string const& text, double seconds, std::function<bool()> const& typed)
{
    simdjson::dom::parser parser;
    auto typed_rate = measure(text.size(), seconds, typed);
    auto simdjson_rate = measure(text.size(), seconds, [&] { return parser.parse(text).error() == simdjson::SUCCESS; });
    auto nlohmann_rate = measure(text.size(), seconds, [&] {
        auto value = nlohmann::json::parse(text);
        return !value.is_null();
    });
    std::printf("%-28s %8zu bytes  typed %8.1f MB/s  simdjson DOM %8.1f MB/s  nlohmann %7.1f MB/s  "
                "typed/simdjson %.2f  typed/nlohmann %.1fx\n",
                name, text.size(), typed_rate, simdjson_rate, nlohmann_rate, typed_rate / simdjson_rate,
                typed_rate / nlohmann_rate);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 1.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--seconds")
            seconds = std::atof(argv[i + 1]);
    }
    auto manifest = read_file("game-metadata/version_manifest_v2.json");
    auto assets = read_file("game-metadata/assets-index-1.8-legacy-launcher-2016.json");
    report("version_manifest_v2.json", manifest, seconds,
           [&] { return quorvane::api::minecraft::decode_version_manifest(manifest).has_value(); });
    report("assets index 1.8", assets, seconds,
           [&] { return quorvane::api::minecraft::decode_assets_index(assets).has_value(); });
    return 0;
}
