#pragma once

// A fake of the game's file hosts for install tests and benchmarks: it takes
// the real version documents and asset index, generates a payload for every
// file they name (deterministic bytes of the listed size; natives jars are
// real ZIP archives), rewrites every URL to point here and every digest to
// the generated payload's, and serves the files while counting how many
// requests of each kind are in flight at once.
//
//   FakeServer server;
//   GameFileWorld world(server, GameWorldOptions{.fixtures_dir = KORVEL_FIXTURES_DIR, .asset_limit = 40});
//   ... world.vanilla_document() is 1.8.9.json pointing at the fake ...
//   EXPECT_LE(world.peak(FileKind::Asset), 32u);
//
// Header-only: SHA-1 through OpenSSL, which the fake world links already.

#include "korvel_fake_world/fake_server.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel_fake_world {

inline std::string sha1_of(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

// `size` bytes that differ per seed.
inline std::string generated_bytes(std::string_view seed, std::uint64_t size)
{
    std::string bytes(size, '\0');
    std::uint64_t state = 1469598103934665603ull;
    for (char c : seed)
        state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    for (std::uint64_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<char>(state & 0xff);
    }
    return bytes;
}

// A ZIP archive of stored entries (names as given, "/" ending a folder).
inline std::string stored_zip(std::vector<std::pair<std::string, std::string>> const& entries)
{
    auto crc32 = [](std::string_view data) {
        std::uint32_t crc = 0xffffffffu;
        for (unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto put16 = [](std::string& out, std::uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    auto put32 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    std::string out;
    std::string central;
    for (auto const& [name, data] : entries) {
        auto const offset = static_cast<std::uint32_t>(out.size());
        auto const crc = crc32(data);
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, static_cast<std::uint32_t>(data.size()));
        put16(out, static_cast<std::uint16_t>(name.size()));
        put16(out, 0);
        out += name;
        out += data;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, static_cast<std::uint32_t>(data.size()));
        put16(central, static_cast<std::uint16_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    auto const central_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put16(out, static_cast<std::uint16_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

enum class GameFileKind : std::uint8_t { Asset = 0, Library = 1, Natives = 2, Client = 3, Index = 4 };

struct GameWorldOptions {
    std::filesystem::path fixtures_dir;
    // How many objects of the real asset index are served; 0 serves all.
    std::size_t asset_limit = 0;
    // Asset objects are cut to at most this many bytes; 0 keeps the real sizes.
    std::uint64_t asset_size_cap = 0;
    // The client jar's size; 0 keeps the document's.
    std::uint64_t client_size = 0;
    // Library jars are cut to at most this many bytes; 0 keeps the real sizes.
    std::uint64_t library_size_cap = 0;
    // Each request is held this long in its handler, so that concurrency shows.
    std::chrono::milliseconds hold{0};
};

class GameFileWorld {
public:
    struct Payload {
        std::string body;
        std::string sha1;
        GameFileKind kind = GameFileKind::Asset;
    };

    GameFileWorld(FakeServer& server, GameWorldOptions options)
        : m_server(server), m_options(std::move(options)), m_counters(std::make_shared<Counters>())
    {
        build_assets();
        build_vanilla();
        build_forge();
        auto counters = m_counters;
        auto payloads = m_payloads;
        auto hold = m_options.hold;
        auto failing = m_failing;
        m_server.on_prefix("/files/", [counters, payloads, hold, failing](RecordedRequest const& request, Reply& reply) {
            auto found = payloads->find(request.path);
            if (found == payloads->end()) {
                reply.status(404);
                return;
            }
            auto kind = static_cast<std::size_t>(found->second.kind);
            auto now = ++counters->in_flight[kind];
            {
                std::lock_guard lock(counters->mutex);
                counters->peak[kind] = std::max(counters->peak[kind], now);
            }
            ++counters->served[kind];
            if (hold.count() > 0)
                reply.server().pause(hold);
            int status = 200;
            {
                std::lock_guard lock(failing->mutex);
                if (auto f = failing->paths.find(request.path); f != failing->paths.end())
                    status = f->second;
            }
            if (status == 200)
                reply.body(found->second.body);
            else
                reply.status(status).body("failure");
            --counters->in_flight[kind];
        });
    }

    // The documents as the launcher will fetch them.
    std::string const& vanilla_document() const { return m_vanilla_text; }
    nlohmann::json const& vanilla_json() const { return m_vanilla; }
    std::string const& forge_document() const { return m_forge_text; }
    std::string const& assets_index_document() const { return m_index_text; }
    std::string vanilla_url() const { return m_server.url("/meta/1.8.9.json"); }
    std::string forge_url() const { return m_server.url("/meta/forge-1.8.9.json"); }
    // Base URLs the install's endpoints point at.
    std::string asset_objects_base() const { return m_server.url("/files/assets/"); }
    std::string libraries_base() const { return m_server.url("/files/libraries/"); }

    std::map<std::string, Payload> const& payloads() const { return *m_payloads; }
    // Every file served for a path of this kind; with `forge`, also the Forge ones.
    std::size_t count(GameFileKind kind) const;
    std::uint64_t bytes(GameFileKind kind) const;
    std::size_t peak(GameFileKind kind) const
    {
        std::lock_guard lock(m_counters->mutex);
        return m_counters->peak[static_cast<std::size_t>(kind)];
    }
    std::size_t served(GameFileKind kind) const { return m_counters->served[static_cast<std::size_t>(kind)].load(); }
    std::size_t served_total() const
    {
        std::size_t total = 0;
        for (auto const& n : m_counters->served)
            total += n.load();
        return total;
    }
    void reset_counts()
    {
        std::lock_guard lock(m_counters->mutex);
        for (auto& n : m_counters->served)
            n = 0;
        m_counters->peak.fill(0);
    }
    // Answers the path with `status` from now on.
    void fail(std::string const& path, int status)
    {
        std::lock_guard lock(m_failing->mutex);
        m_failing->paths[path] = status;
    }
    // The payload of a URL served here.
    Payload const& payload_at(std::string const& url) const
    {
        auto path = url.substr(m_server.url("").size());
        return m_payloads->at(path);
    }

private:
    struct Counters {
        std::array<std::atomic<std::size_t>, 5> in_flight{};
        std::array<std::atomic<std::size_t>, 5> served{};
        std::mutex mutex;
        std::array<std::size_t, 5> peak{};
    };
    struct Failing {
        std::mutex mutex;
        std::map<std::string, int> paths;
    };

    static nlohmann::json read_json(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str());
    }

    // Registers a payload under /files/<relative>; the same path keeps its first payload.
    Payload const& add(std::string const& relative, std::string body, GameFileKind kind)
    {
        auto path = "/files/" + relative;
        auto [slot, fresh] = m_payloads->try_emplace(path);
        if (fresh) {
            slot->second.sha1 = sha1_of(body);
            slot->second.body = std::move(body);
            slot->second.kind = kind;
        }
        return slot->second;
    }

    static std::string maven_path(std::string const& name)
    {
        std::vector<std::string> parts;
        std::stringstream in(name);
        for (std::string part; std::getline(in, part, ':');)
            parts.push_back(part);
        std::string group = parts[0];
        std::replace(group.begin(), group.end(), '.', '/');
        auto file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "") + ".jar";
        return group + "/" + parts[1] + "/" + parts[2] + "/" + file;
    }

    void build_assets()
    {
        auto index = read_json(m_options.fixtures_dir / "game-metadata/assets-index-1.8-legacy-launcher-2016.json");
        nlohmann::json objects = nlohmann::json::object();
        std::size_t n = 0;
        for (auto const& [name, entry] : index["objects"].items()) {
            if (m_options.asset_limit != 0 && n >= m_options.asset_limit)
                break;
            ++n;
            std::uint64_t size = entry["size"].get<std::uint64_t>();
            if (m_options.asset_size_cap != 0)
                size = std::min(size, m_options.asset_size_cap);
            auto body = generated_bytes(name, size);
            auto hash = sha1_of(body);
            add("assets/" + hash.substr(0, 2) + "/" + hash, std::move(body), GameFileKind::Asset);
            objects[name] = {{"hash", hash}, {"size", size}};
        }
        m_index_text = nlohmann::json({{"objects", objects}}).dump();
        auto const& stored = add("indexes/1.8.json", m_index_text, GameFileKind::Index);
        m_index_sha1 = stored.sha1;
    }

    void build_vanilla()
    {
        m_vanilla = read_json(m_options.fixtures_dir / "game-metadata/1.8.9.json");
        m_vanilla["assetIndex"]["url"] = m_server.url("/files/indexes/1.8.json");
        m_vanilla["assetIndex"]["sha1"] = m_index_sha1;
        m_vanilla["assetIndex"]["size"] = m_index_text.size();
        auto& client = m_vanilla["downloads"]["client"];
        std::uint64_t client_size = m_options.client_size != 0 ? m_options.client_size
                                                                : client["size"].get<std::uint64_t>();
        auto const& jar = add("client/1.8.9.jar", generated_bytes("client", client_size), GameFileKind::Client);
        client["url"] = m_server.url("/files/client/1.8.9.jar");
        client["sha1"] = jar.sha1;
        client["size"] = client_size;
        for (auto& library : m_vanilla["libraries"]) {
            auto& downloads = library["downloads"];
            if (downloads.contains("artifact")) {
                auto& artifact = downloads["artifact"];
                auto path = artifact["path"].get<std::string>();
                std::uint64_t size = artifact["size"].get<std::uint64_t>();
                if (m_options.library_size_cap != 0)
                    size = std::min(size, m_options.library_size_cap);
                auto const& payload = add("libraries/" + path, generated_bytes(path, size), GameFileKind::Library);
                artifact["url"] = m_server.url("/files/libraries/" + path);
                artifact["sha1"] = payload.sha1;
                artifact["size"] = payload.body.size();
            }
            if (downloads.contains("classifiers")) {
                for (auto& [classifier, jar_entry] : downloads["classifiers"].items()) {
                    auto path = jar_entry["path"].get<std::string>();
                    auto jar_bytes = natives_jar(library["name"].get<std::string>(), classifier);
                    auto const& payload = add("libraries/" + path, std::move(jar_bytes), GameFileKind::Natives);
                    jar_entry["url"] = m_server.url("/files/libraries/" + path);
                    jar_entry["sha1"] = payload.sha1;
                    jar_entry["size"] = payload.body.size();
                }
            }
        }
        m_vanilla_text = m_vanilla.dump();
    }

    // A natives jar shaped like the real ones: a manifest to skip and native files.
    static std::string natives_jar(std::string const& name, std::string const& classifier)
    {
        auto stem = name.substr(name.find(':') + 1);
        stem = stem.substr(0, stem.find(':'));
        auto extension = classifier.find("linux") != std::string::npos ? ".so"
                       : classifier.find("osx") != std::string::npos ? ".dylib"
                                                                       : ".dll";
        return stored_zip({{"META-INF/", ""},
                           {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                           {"lib" + stem + "64" + extension, generated_bytes(name + classifier, 4096)},
                           {"lib" + stem + extension, generated_bytes(classifier + name, 2048)}});
    }

    void build_forge()
    {
        auto forge = read_json(m_options.fixtures_dir / "game-metadata/1.8.9-forge1.8.9-11.15.1.1902-1.8.9.json");
        for (auto& library : forge["libraries"]) {
            auto path = maven_path(library["name"].get<std::string>());
            std::uint64_t size = 4096 + (path.size() * 37) % 8192;
            if (library.contains("url")) {
                add("forge-maven/" + path, generated_bytes(path, size), GameFileKind::Library);
                library["url"] = m_server.url("/files/forge-maven/");
            } else {
                // Served by the game's library host.
                add("libraries/" + path, generated_bytes(path, size), GameFileKind::Library);
            }
        }
        m_forge_text = forge.dump();
    }

    FakeServer& m_server;
    GameWorldOptions m_options;
    std::shared_ptr<Counters> m_counters;
    std::shared_ptr<std::map<std::string, Payload>> m_payloads = std::make_shared<std::map<std::string, Payload>>();
    std::shared_ptr<Failing> m_failing = std::make_shared<Failing>();
    nlohmann::json m_vanilla;
    std::string m_vanilla_text;
    std::string m_forge_text;
    std::string m_index_text;
    std::string m_index_sha1;
};

inline std::size_t GameFileWorld::count(GameFileKind kind) const
{
    return static_cast<std::size_t>(std::count_if(m_payloads->begin(), m_payloads->end(),
                                                  [kind](auto const& entry) { return entry.second.kind == kind; }));
}

inline std::uint64_t GameFileWorld::bytes(GameFileKind kind) const
{
    std::uint64_t total = 0;
    for (auto const& [path, payload] : *m_payloads) {
        if (payload.kind == kind)
            total += payload.body.size();
    }
    return total;
}

} // namespace korvel_fake_world
