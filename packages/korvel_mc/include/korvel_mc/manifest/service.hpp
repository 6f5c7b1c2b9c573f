#pragma once

// The manifest service: the metadata bundle in memory and in the cache file
// metadata.json, cache first. The first operation of a process reads the file
// (fetching only what it lacks) and starts one background refresh; without a
// usable file it fetches all six manifests and writes the file.
//
// Callers hold exclusive access to the service for a whole operation, network
// waits included (the core state keeps it behind an asynchronous mutex), so
// operations never overlap. The background refresh never touches the service:
// it hands its bundle over through a one-shot slot that the next operation
// takes over.

#include "korvel_mc/error.hpp"
#include "korvel_mc/http.hpp"

#include <quorvane/api/modded/manifest.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel_mc::manifest {

using korvel_common::Task;
using quorvane::api::minecraft::VersionManifest;
using quorvane::api::modded::Manifest;
using quorvane::api::modded::MetadataInner;

// One receiver of the connectivity status.
class ConnectivityReceiver {
public:
    virtual ~ConnectivityReceiver() = default;
    // Waits until the online flag equals `online` (at once when it already
    // does); false when the publishing side has gone away.
    virtual Task<bool> wait_until(bool online) = 0;
};

class ConnectivityStatus {
public:
    virtual ~ConnectivityStatus() = default;
    virtual std::unique_ptr<ConnectivityReceiver> subscribe() = 0;
};

// The one-shot hand-over from the background refresh to the service.
class RefreshSlot {
public:
    enum class State { Waiting, Delivered, Closed };
    void deliver(MetadataInner bundle);
    void close();
    // The delivered bundle once; afterwards, or when closed without one, nothing.
    std::pair<State, std::optional<MetadataInner>> take();
    // Whether the refresh has ended (delivered or closed), without taking anything.
    bool finished() const;

private:
    mutable std::mutex m_mutex;
    std::optional<MetadataInner> m_bundle;
    bool m_closed = false;
};

struct MetadataServiceOptions {
    // The caches folder of the data folder; nothing while it cannot be resolved.
    std::function<std::optional<std::filesystem::path>()> caches_dir;
    std::shared_ptr<ConnectivityStatus> connectivity;
};

class MetadataService {
public:
    explicit MetadataService(MetadataServiceOptions options) : m_options(std::move(options)) {}

    MetadataInner const& inner() const { return m_inner; }
    bool initialized() const { return m_initialized; }
    bool refresh_pending() const { return m_pending_refresh != nullptr; }
    // A refresh is pending and has ended: the next operation takes its outcome over.
    bool refresh_finished() const { return m_pending_refresh && m_pending_refresh->finished(); }
    std::map<std::string, std::vector<GameLoader>> const& loaders_by_version() const { return m_loaders_by_version; }

    // The game's version manifest; runs refetch_errored when the slot is empty.
    friend Task<McResult<VersionManifest const*>> get_vanilla_or_fetch(MetadataService&,
                                                                      std::shared_ptr<http::HttpClient>);
    // The loader's manifest from the bundle; never fetches.
    friend Task<McResult<Manifest const*>> get_modded_or_fetch(MetadataService&, std::shared_ptr<http::HttpClient>,
                                                               GameLoader);
    // The loaders that have builds for the game version, remembered per version text.
    friend Task<McResult<std::vector<GameLoader>>> get_loaders_for_version(MetadataService&,
                                                                          std::shared_ptr<http::HttpClient>,
                                                                          std::string mc_version);
    // Fetches all six into the bundle in memory; writes no file.
    friend Task<void> fetch_all(MetadataService&, std::shared_ptr<http::HttpClient>);
    friend Task<McResult<bool>> loader_supports_version(MetadataService&, std::shared_ptr<http::HttpClient>,
                                                        GameLoader, std::string mc_version);

    // Internal steps, public for their tests.
    friend Task<McResult<void>> ensure_ready(MetadataService&, std::shared_ptr<http::HttpClient>);
    friend Task<std::size_t> refetch_errored(MetadataInner&, http::HttpClient&);

private:
    Task<McResult<void>> initialize(std::shared_ptr<http::HttpClient> http);

    MetadataServiceOptions m_options;
    std::shared_ptr<RefreshSlot> m_pending_refresh;
    MetadataInner m_inner;
    std::map<std::string, std::vector<GameLoader>> m_loaders_by_version;
    bool m_initialized = false;
};

Task<McResult<VersionManifest const*>> get_vanilla_or_fetch(MetadataService& service,
                                                           std::shared_ptr<http::HttpClient> http);
Task<McResult<Manifest const*>> get_modded_or_fetch(MetadataService& service, std::shared_ptr<http::HttpClient> http,
                                                    GameLoader loader);
Task<McResult<std::vector<GameLoader>>> get_loaders_for_version(MetadataService& service,
                                                               std::shared_ptr<http::HttpClient> http,
                                                               std::string mc_version);
Task<void> fetch_all(MetadataService& service, std::shared_ptr<http::HttpClient> http);
Task<McResult<bool>> loader_supports_version(MetadataService& service, std::shared_ptr<http::HttpClient> http,
                                             GameLoader loader, std::string mc_version);
Task<McResult<void>> ensure_ready(MetadataService& service, std::shared_ptr<http::HttpClient> http);
// Fills the empty slots one after another; returns how many it filled.
Task<std::size_t> refetch_errored(MetadataInner& bundle, http::HttpClient& http);

} // namespace korvel_mc::manifest
