#include "korvel_mc/install/version_info.hpp"

#include "korvel_mc/manifest/fetch.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/atomic.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/read.hpp>

#include <quorvane/api/modded/processor.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";
namespace asio = boost::asio;
using quorvane::api::modded::PartialVersionInfo;

// The text between square brackets of "[...]", when the text has that form.
std::optional<std::string> bracketed(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return std::string(text.substr(1, text.size() - 2));
    return std::nullopt;
}

template<typename T, typename Decode>
Task<McResult<T>> fetch_document(http::HttpClient& client, std::string const& url, std::string_view type_name,
                                 Decode decode, std::string title, download::ProgressTaskRef const& progress)
{
    if (auto valid = http::check_url(url); !valid)
        co_return std::unexpected(MinecraftError(MinecraftError::Url{valid.error()}));
    std::shared_ptr<korvel_events::progress::ProgressHandle> item;
    if (progress) {
        item = korvel_events::progress::begin(*progress, std::move(title), 1,
                                              static_cast<std::uint8_t>(download::DownloadCategory::Metadata));
        item->set_progress(0, 1);
    }
    auto response = co_await http::get_ok(client, url, {});
    if (!response) {
        if (item)
            item->finish();
        co_return std::unexpected(MinecraftError(std::move(response).error()));
    }
    auto document = http::decode_response<T>(*response, type_name, decode);
    if (item) {
        if (document)
            item->set_progress(1, 1);
        item->finish();
    }
    if (!document)
        co_return std::unexpected(MinecraftError(std::move(document).error()));
    co_return std::move(*document);
}

Task<McResult<void>> store(Path const& path, VersionInfo const& document)
{
    auto text = quorvane::api::minecraft::encode_version_info(document);
    CO_TRY(co_await vellaio::file::write_atomic(path, std::move(text)));
    co_return McResult<void>();
}


} // namespace

std::string version_file_name(std::string_view stem, unsigned revision)
{
    if (revision == 0)
        return fmt::format("{}.json", stem);
    return fmt::format("{}.v{}.json", stem, revision);
}

bool libraries_match_loader(std::span<Library const> libraries, GameLoader loader)
{
    auto any = [&](std::string_view prefix) {
        return std::any_of(libraries.begin(), libraries.end(),
                           [&](Library const& library) { return library.name.starts_with(prefix); });
    };
    switch (loader) {
    case GameLoader::Vanilla:
        return true;
    case GameLoader::Forge:
        return !any("net.neoforged");
    case GameLoader::NeoForge:
        return any("net.neoforged");
    case GameLoader::Quilt:
        return any("org.quiltmc") && !any("net.ornithemc");
    case GameLoader::Fabric:
        return !any("org.quiltmc") && !any("net.ornithemc");
    case GameLoader::Ornithe:
        return any("net.ornithemc");
    }
    return false;
}

std::optional<nlohmann::json> processor_fingerprint(VersionInfo const& document)
{
    std::set<std::string> referenced;
    if (document.processors) {
        for (auto const& processor : *document.processors) {
            referenced.insert(processor.jar);
            referenced.insert(processor.classpath.begin(), processor.classpath.end());
        }
        for (auto const& processor : *document.processors) {
            for (auto const& argument : processor.args) {
                if (auto inner = bracketed(argument))
                    referenced.insert(*inner);
            }
        }
    }
    if (document.data) {
        for (auto const& [key, entry] : *document.data) {
            if (auto inner = bracketed(entry.client))
                referenced.insert(*inner);
            if (auto inner = bracketed(entry.server))
                referenced.insert(*inner);
        }
    }
    try {
        nlohmann::ordered_json processors = nullptr;
        if (document.processors) {
            processors = nlohmann::ordered_json::array();
            for (auto const& processor : *document.processors)
                processors.push_back(quorvane::api::modded::to_json(processor));
        }
        nlohmann::ordered_json data = nullptr;
        if (document.data) {
            data = nlohmann::ordered_json::object();
            for (auto const& [key, entry] : *document.data)
                data[key] = quorvane::api::modded::to_json(entry);
        }
        auto libraries = nlohmann::ordered_json::array();
        for (auto const& library : document.libraries) {
            if (referenced.contains(library.name))
                libraries.push_back(quorvane::api::minecraft::to_json(library));
        }
        auto fingerprint = nlohmann::ordered_json::array({processors, data, libraries});
        // Plain JSON objects compare by their members whatever the order.
        return nlohmann::json::parse(fingerprint.dump());
    } catch (nlohmann::json::exception const&) {
        return std::nullopt;
    }
}

bool RefreshedPaths::insert(Path const& path)
{
    std::lock_guard lock(m_mutex);
    return m_paths.insert(path).second;
}

Task<std::optional<VersionInfo>> read_cached_version_info(Path path)
{
    auto metadata = co_await vellaio::file::stat(path);
    if (!metadata)
        co_return std::nullopt;
    auto bytes = co_await vellaio::file::read(path);
    std::string problem;
    if (!bytes) {
        problem = bytes.error().display();
    } else {
        std::string_view text(reinterpret_cast<char const*>(bytes->data()), bytes->size());
        auto decoded = quorvane::api::minecraft::decode_version_info(text);
        if (decoded)
            co_return std::move(*decoded);
        problem = vellaio::VellaIOError::json_parse(vellaio::JsonError(decoded.error().to_string()), path).display();
    }
    KORVEL_WARN(TARGET, fmt::format("cached version metadata is unusable, redownloading: {}", problem),
                {"path", korvel_common::paths::display(path)});
    co_return std::nullopt;
}

Task<McResult<VersionInfo>> fetch_version_info(http::HttpClient& http, ManifestVersion const& version,
                                               std::optional<LoaderVersion> const& loader, std::string version_id,
                                               download::ProgressTaskRef progress)
{
    KORVEL_DEBUG(TARGET, "downloading Minecraft version metadata", {"version_id", version_id});
    CO_TRY_ASSIGN(game, co_await fetch_document<VersionInfo>(
                            http, version.url, quorvane::api::minecraft::VERSION_INFO_TYPE_NAME,
                            quorvane::api::minecraft::decode_version_info,
                            fmt::format("Version metadata ({})", version_id), progress));
    if (!loader) {
        game.id = std::move(version_id);
        co_return std::move(game);
    }
    CO_TRY_ASSIGN(partial, co_await fetch_document<PartialVersionInfo>(
                               http, loader->url, "quorvane::api::modded::PartialVersionInfo",
                               quorvane::api::modded::decode_partial_version_info,
                               fmt::format("Loader metadata ({})", version_id), progress));
    auto game_arguments = game.minecraftArguments;
    auto merged = quorvane::api::modded::merge_partial_version(std::move(partial), std::move(game));
    if (!merged.minecraftArguments)
        merged.minecraftArguments = std::move(game_arguments);
    for (auto& library : merged.libraries) {
        library.name = quorvane::api::modded::replace_all(
            library.name, quorvane::api::modded::LEGACY_GAME_VERSION_PLACEHOLDER, version.id);
    }
    merged.id = std::move(version_id);
    co_return std::move(merged);
}

Task<void> refresh_version_info(std::shared_ptr<http::HttpClient> http, ManifestVersion version, LoaderVersion loader,
                                std::string version_id, Path cache_path,
                                std::optional<nlohmann::json> cached_fingerprint)
{
    std::optional<LoaderVersion> with_loader(std::move(loader));
    auto fresh = co_await fetch_version_info(*http, version, with_loader, version_id, nullptr);
    if (!fresh) {
        KORVEL_WARN(TARGET,
                    fmt::format("could not refresh version metadata, keeping cached copy: {}", fresh.error().display()),
                    {"version_id", version_id});
        co_return;
    }
    if (processor_fingerprint(*fresh) != cached_fingerprint) {
        KORVEL_WARN(TARGET, "loader processors changed upstream, keeping cached profile until reinstall",
                    {"version_id", version_id});
        co_return;
    }
    auto stored = co_await store(cache_path, *fresh);
    if (!stored) {
        KORVEL_WARN(TARGET,
                    fmt::format("could not refresh version metadata, keeping cached copy: {}", stored.error().display()),
                    {"version_id", version_id});
    }
}

Task<McResult<VersionInfo>> download_version_info(VersionInfoSource const& source, ManifestVersion version,
                                                  GameLoader game_loader, std::optional<LoaderVersion> loader,
                                                  bool force, download::ProgressTaskRef progress)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_version_info", {"version", version.id},
                {"game_loader", std::string(quorvane::api::modded::debug_name(game_loader))},
                {"loader", loader ? loader->id : std::string("None")}, {"force", force ? "true" : "false"});
    CO_TRY(ensure_supported_game(version.id, game_loader));
    auto const version_id = loader ? fmt::format("{}-{}", version.id, loader->id) : version.id;
    CO_TRY_ASSIGN(versions_dir, source.folders.versions_dir());
    // The id names a folder: it must stay one plain name.
    if (!korvel_common::paths::is_plain_name(version_id))
        co_return std::unexpected(MinecraftError(MinecraftError::InvalidVersion{version_id}));
    auto const folder = versions_dir / version_id;
    unsigned const revision = game_loader == GameLoader::Ornithe ? 1 : 0;
    auto const stem = loader ? fmt::format("{}.{}", version_id, manifest::loader_slug(game_loader)) : version_id;
    auto const cache_path = folder / version_file_name(stem, revision);

    if (!force) {
        auto cached = co_await read_cached_version_info(cache_path);
        if (!cached && loader) {
            auto older = co_await read_cached_version_info(folder / version_file_name(version_id, revision));
            if (older && libraries_match_loader(older->libraries, game_loader))
                cached = std::move(older);
        }
        if (cached) {
            if (loader && source.is_online && source.is_online() && source.refreshed->insert(cache_path)) {
                auto refresh = refresh_version_info(source.http, version, *loader, version_id, cache_path,
                                                    processor_fingerprint(*cached));
                auto executor = co_await asio::this_coro::executor;
                asio::co_spawn(executor, std::move(refresh), asio::detached);
            }
            co_return std::move(*cached);
        }
    }
    CO_TRY_ASSIGN(document, co_await fetch_version_info(*source.http, version, loader, version_id, progress));
    CO_TRY(co_await store(cache_path, document));
    if (loader)
        source.refreshed->insert(cache_path);
    co_return std::move(document);
}

} // namespace korvel_mc::install
