#include "korvel_mc/manifest/fetch.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace korvel_mc::manifest {

namespace {

constexpr char const* TARGET = "korvel_mc::manifest";
using korvel_common::log::Level;
using namespace boost::asio::experimental::awaitable_operators;

template<typename T, typename Decode>
Task<McResult<T>> fetch_document(http::HttpClient& client, std::string url, std::string_view type_name, Decode decode)
{
    if (auto valid = http::check_url(url); !valid)
        co_return std::unexpected(MinecraftError(MinecraftError::Url{valid.error()}));
    auto response = co_await http::get_ok(client, std::move(url), {});
    if (!response)
        co_return std::unexpected(MinecraftError(std::move(response).error()));
    auto document = http::decode_response<T>(*response, type_name, decode);
    if (!document)
        co_return std::unexpected(MinecraftError(std::move(document).error()));
    co_return std::move(*document);
}

template<typename T, typename Decode>
Task<McResult<T>> fetch_manifest(http::HttpClient& client, GameLoader loader, std::string_view type_name, Decode decode)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_manifest");
    auto url = manifest_url(client.endpoints().api_base, loader);
    co_return co_await fetch_document<T>(client, std::move(url), type_name, decode);
}

} // namespace

std::string_view loader_slug(GameLoader loader) { return quorvane::api::modded::metadata_key(loader); }

unsigned manifest_format(GameLoader loader) { return loader == GameLoader::Ornithe ? 1 : 0; }

std::string manifest_url(std::string_view base, GameLoader loader)
{
    return fmt::format("{}/{}/v{}/manifest.json", base, loader_slug(loader), manifest_format(loader));
}

Task<McResult<VersionManifest>> fetch_vanilla_manifest(http::HttpClient& client)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_vanilla_manifest");
    auto decode = [](std::string_view body) { return quorvane::api::minecraft::decode_version_manifest(body); };
    auto mirror = co_await fetch_manifest<VersionManifest>(client, GameLoader::Vanilla,
                                                           quorvane::api::minecraft::VERSION_MANIFEST_TYPE_NAME, decode);
    if (mirror)
        co_return mirror;
    KORVEL_WARN(TARGET, fmt::format("failed to fetch vanilla manifest from metadata mirror: {}; falling back to Mojang",
                                    mirror.error().display()));
    auto fallback = client.endpoints().version_manifest_fallback;
    co_return co_await fetch_document<VersionManifest>(client, std::move(fallback),
                                                       quorvane::api::minecraft::VERSION_MANIFEST_TYPE_NAME, decode);
}

Task<McResult<Manifest>> fetch_modded_manifest(http::HttpClient& client, GameLoader loader)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_modded_manifest");
    auto decode = [](std::string_view body) { return quorvane::api::modded::decode_manifest(body); };
    co_return co_await fetch_manifest<Manifest>(client, loader, quorvane::api::modded::MANIFEST_TYPE_NAME, decode);
}

Task<void> fetch_all_into(MetadataInner& target, http::HttpClient& client)
{
    auto vanilla = fetch_vanilla_manifest(client);
    auto forge = fetch_modded_manifest(client, GameLoader::Forge);
    auto neo = fetch_modded_manifest(client, GameLoader::NeoForge);
    auto fabric = fetch_modded_manifest(client, GameLoader::Fabric);
    auto quilt = fetch_modded_manifest(client, GameLoader::Quilt);
    auto ornithe = fetch_modded_manifest(client, GameLoader::Ornithe);
    auto all = std::move(vanilla) && std::move(forge) && std::move(neo) && std::move(fabric) && std::move(quilt)
               && std::move(ornithe);
    auto [v, f, n, fa, q, o] = co_await korvel_common::on_strand(std::move(all));
    // Failures are dropped here: each slot keeps what it held.
    if (v)
        target.minecraft = std::move(*v);
    if (f)
        target.forge = std::move(*f);
    if (n)
        target.neo = std::move(*n);
    if (fa)
        target.fabric = std::move(*fa);
    if (q)
        target.quilt = std::move(*q);
    if (o)
        target.ornithe = std::move(*o);
}

} // namespace korvel_mc::manifest
