#include "korvel_mc/manifest/service.hpp"

#include "file_io.hpp"
#include "korvel_mc/manifest/fetch.hpp"
#include "korvel_mc/manifest/lookups.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>

#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace korvel_mc::manifest {

namespace {

namespace asio = boost::asio;
constexpr char const* TARGET = "korvel_mc::manifest";
using korvel_common::log::Level;
using vellaio::VellaIOError;

// Sends nothing when dropped: the service then finds the slot closed.
class RefreshSender {
public:
    explicit RefreshSender(std::shared_ptr<RefreshSlot> slot) : m_slot(std::move(slot)) {}
    RefreshSender(RefreshSender&&) = default;
    ~RefreshSender()
    {
        if (m_slot)
            m_slot->close();
    }
    void send(MetadataInner bundle)
    {
        m_slot->deliver(std::move(bundle));
        m_slot.reset();
    }

private:
    std::shared_ptr<RefreshSlot> m_slot;
};

// Waits for the network, fetches all six, saves the merged snapshot and hands
// the fresh documents over. A round that brought nothing is retried only after
// the network has been seen to go away and come back: there is no timer.
Task<void> background_refresh(std::filesystem::path path, MetadataInner snapshot,
                              std::shared_ptr<http::HttpClient> http,
                              std::shared_ptr<ConnectivityStatus> connectivity, RefreshSender sender)
{
    auto receiver = connectivity->subscribe();
    while (true) {
        if (!co_await receiver->wait_until(true))
            co_return;
        MetadataInner fresh;
        co_await fetch_all_into(fresh, *http);
        if (fresh.all_empty()) {
            if (!co_await receiver->wait_until(false))
                co_return;
            continue;
        }
        snapshot.merge(fresh);
        auto text = quorvane::api::modded::encode_metadata(snapshot);
        auto written = co_await vellaio::file::write_atomic(path, std::move(text), detail::NAME_THE_FILE);
        if (!written)
            KORVEL_WARN(TARGET, fmt::format("failed to save refreshed metadata manifest: {}", written.error().display()));
        sender.send(std::move(fresh));
        co_return;
    }
}

Task<vellaio::Result<MetadataInner>> read_cache(std::filesystem::path path)
{
    auto text = co_await detail::read_file(path);
    if (!text)
        co_return std::unexpected(std::move(text).error());
    auto bundle = quorvane::api::modded::decode_metadata(*text);
    if (!bundle)
        co_return std::unexpected(VellaIOError::json_parse(vellaio::JsonError(bundle.error().to_string()), path));
    co_return std::move(*bundle);
}

} // namespace

void RefreshSlot::deliver(MetadataInner bundle)
{
    std::lock_guard lock(m_mutex);
    m_bundle = std::move(bundle);
    m_closed = true;
}

void RefreshSlot::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

std::pair<RefreshSlot::State, std::optional<MetadataInner>> RefreshSlot::take()
{
    std::lock_guard lock(m_mutex);
    if (m_bundle) {
        auto bundle = std::move(m_bundle);
        m_bundle.reset();
        return {State::Delivered, std::move(bundle)};
    }
    return {m_closed ? State::Closed : State::Waiting, std::nullopt};
}

bool RefreshSlot::finished() const
{
    std::lock_guard lock(m_mutex);
    return m_bundle.has_value() || m_closed;
}

Task<std::size_t> refetch_errored(MetadataInner& bundle, http::HttpClient& http)
{
    KORVEL_SPAN(Level::Debug, TARGET, "refetch_errored");
    std::size_t count = 0;
    if (!bundle.minecraft) {
        auto fetched = co_await fetch_vanilla_manifest(http);
        if (fetched) {
            bundle.minecraft = std::move(*fetched);
            ++count;
        }
    }
    for (auto slug : {"forge", "neo", "fabric", "quilt", "ornithe"}) {
        auto loader = quorvane::api::modded::game_loader_from_str(slug);
        if (!loader || bundle.slot(*loader))
            continue;
        auto fetched = co_await fetch_modded_manifest(http, *loader);
        if (fetched) {
            bundle.slot(*loader) = std::move(*fetched);
            ++count;
        } else {
            KORVEL_ERROR(TARGET, fmt::format("failed to fetch manifest for {}: {}", *loader, fetched.error().display()));
        }
    }
    co_return count;
}

Task<McResult<void>> MetadataService::initialize(std::shared_ptr<http::HttpClient> http)
{
    auto caches = m_options.caches_dir ? m_options.caches_dir() : std::nullopt;
    if (!caches)
        co_return std::unexpected(MinecraftError(DataDirUnavailable{}));
    auto path = *caches / "metadata.json";

    MetadataInner bundle;
    std::shared_ptr<RefreshSlot> pending;
    auto cached = co_await read_cache(path);
    if (cached) {
        bundle = std::move(*cached);
        auto filled = co_await refetch_errored(bundle, *http);
        if (filled > 0) {
            auto text = quorvane::api::modded::encode_metadata(bundle);
            auto written = co_await vellaio::file::write_atomic(path, std::move(text), detail::NAME_THE_FILE);
            if (!written)
                co_return std::unexpected(MinecraftError(std::move(written).error()));
        }
        pending = std::make_shared<RefreshSlot>();
        if (m_options.connectivity) {
            auto executor = co_await asio::this_coro::executor;
            auto refresh = background_refresh(path, bundle, http, m_options.connectivity, RefreshSender(pending));
            asio::co_spawn(executor, std::move(refresh), asio::detached);
        } else {
            pending->close();
        }
    } else {
        if (co_await detail::path_exists(path)) {
            KORVEL_WARN(TARGET, fmt::format("cached metadata manifest is unusable, refetching: {}", cached.error().display()),
                        {"path", korvel_common::paths::display(path)});
        }
        co_await fetch_all_into(bundle, *http);
        auto text = quorvane::api::modded::encode_metadata(bundle);
        auto written = co_await vellaio::file::write_atomic(path, std::move(text), detail::NAME_THE_FILE);
        if (!written)
            co_return std::unexpected(MinecraftError(std::move(written).error()));
    }

    m_pending_refresh = std::move(pending);
    m_inner = std::move(bundle);
    m_loaders_by_version.clear();
    m_initialized = true;
    co_return McResult<void>{};
}

Task<McResult<void>> ensure_ready(MetadataService& service, std::shared_ptr<http::HttpClient> http)
{
    if (!service.m_initialized) {
        KORVEL_SPAN(Level::Info, TARGET, "initialize");
        auto initialized = co_await service.initialize(std::move(http));
        if (!initialized)
            co_return initialized;
    }
    if (service.m_pending_refresh) {
        auto [state, bundle] = service.m_pending_refresh->take();
        if (state == RefreshSlot::State::Delivered) {
            service.m_inner.merge(std::move(*bundle));
            service.m_loaders_by_version.clear();
            service.m_pending_refresh.reset();
        } else if (state == RefreshSlot::State::Closed) {
            service.m_pending_refresh.reset();
        }
    }
    co_return McResult<void>{};
}

Task<McResult<VersionManifest const*>> get_vanilla_or_fetch(MetadataService& service,
                                                           std::shared_ptr<http::HttpClient> http)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_vanilla_or_fetch");
    CO_TRY(co_await ensure_ready(service, http));
    if (!service.m_inner.minecraft)
        co_await refetch_errored(service.m_inner, *http);
    if (!service.m_inner.minecraft)
        co_return std::unexpected(MinecraftError(MinecraftError::FetchError{}));
    co_return &*service.m_inner.minecraft;
}

Task<McResult<Manifest const*>> get_modded_or_fetch(MetadataService& service, std::shared_ptr<http::HttpClient> http,
                                                    GameLoader loader)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_modded_or_fetch", {"loader", std::string(quorvane::api::modded::debug_name(loader))});
    if (auto supported = ensure_supported_game("1.8.9", loader); !supported)
        co_return std::unexpected(MinecraftError(supported.error()));
    if (loader == GameLoader::Vanilla)
        co_return std::unexpected(MinecraftError(MinecraftError::NotModdedManifest{loader}));
    CO_TRY(co_await ensure_ready(service, std::move(http)));
    co_return modded_manifest_for(service.m_inner, loader);
}

Task<McResult<std::vector<GameLoader>>> get_loaders_for_version(MetadataService& service,
                                                               std::shared_ptr<http::HttpClient> http,
                                                               std::string mc_version)
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_loaders_for_version", {"mc_version", mc_version});
    if (auto supported = ensure_supported_version(mc_version); !supported)
        co_return std::unexpected(MinecraftError(supported.error()));
    CO_TRY(co_await ensure_ready(service, std::move(http)));
    if (auto it = service.m_loaders_by_version.find(mc_version); it != service.m_loaders_by_version.end())
        co_return it->second;
    std::vector<GameLoader> loaders;
    for (auto loader : {GameLoader::Forge, GameLoader::NeoForge, GameLoader::Quilt, GameLoader::Fabric,
                        GameLoader::Ornithe}) {
        auto manifest = modded_manifest_for(service.m_inner, loader);
        if (manifest && lists_game_version(**manifest, mc_version))
            loaders.push_back(loader);
    }
    service.m_loaders_by_version[mc_version] = loaders;
    co_return loaders;
}

Task<void> fetch_all(MetadataService& service, std::shared_ptr<http::HttpClient> http)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_all");
    co_await fetch_all_into(service.m_inner, *http);
}

Task<McResult<bool>> loader_supports_version(MetadataService& service, std::shared_ptr<http::HttpClient> http,
                                             GameLoader loader, std::string mc_version)
{
    if (auto supported = ensure_supported_game(mc_version, loader); !supported)
        co_return std::unexpected(MinecraftError(supported.error()));
    if (loader == GameLoader::Vanilla)
        co_return true;
    CO_TRY_ASSIGN(manifest, co_await get_modded_or_fetch(service, std::move(http), loader));
    co_return lists_game_version(*manifest, mc_version);
}

} // namespace korvel_mc::manifest
