#include "korvel_core/data_dir/storage_report.hpp"

#include "korvel_core/data_dir/layout.hpp"
#include "korvel_core/state/state.hpp"

#include "internal.hpp"
#include "text.hpp"
#include "walk.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_events/bus.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/metadata.hpp>

#include <algorithm>
#include <unordered_set>

namespace korvel_core::storage {

namespace {

namespace paths = korvel_common::paths;
namespace file = vellaio::file;

constexpr std::string_view TARGET = "korvel_core::storage";

// The slot name on the bus: the ASCII name padded with zero bytes to 15
// bytes, then the byte 1.
korvel_events::Uuid storage_progress_name()
{
    korvel_events::Uuid name{};
    std::copy(STORAGE_PROGRESS_NAME.begin(), STORAGE_PROGRESS_NAME.end(), name.begin());
    name.data[15] = 1;
    return name;
}

// Sends "Measuring <label>" per step and "Done" when it goes, however the
// report ends once measuring has begun.
class StorageProgress {
public:
    StorageProgress(korvel_events::EventBus bus, std::uint64_t steps) : m_bus(std::move(bus)), m_steps(steps) {}
    StorageProgress(StorageProgress const&) = delete;
    StorageProgress& operator=(StorageProgress const&) = delete;
    ~StorageProgress() { send(m_steps, "Done"); }

    void step(std::string_view label)
    {
        send(m_current, "Measuring " + std::string(label));
        ++m_current;
    }

private:
    void send(std::uint64_t done, std::string message) const
    {
        korvel_events::SimpleProgress progress{storage_progress_name(), done, m_steps, std::move(message)};
        korvel_events::bus::send(m_bus, korvel_events::CoreEvent{korvel_events::Progress{std::move(progress)}});
    }

    korvel_events::EventBus m_bus;
    std::uint64_t m_steps;
    std::uint64_t m_current = 0;
};

void sort_largest_first(std::vector<StorageEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](StorageEntry const& a, StorageEntry const& b) { return a.bytes > b.bytes; });
}

struct LeftoverTally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Content that a cluster without its own game folder keeps in its own mods
// and datapacks folders: it plays from a shared game folder, so this is unused.
Task<void> tally_leftovers(Layout const& layout, std::vector<ClusterInfo> const& clusters, LeftoverTally& tally)
{
    struct Visit {
        ContentType type;
        char const* folder;
    };
    static constexpr Visit visits[] = {{ContentType::Mod, "mods"}, {ContentType::DataPack, "datapacks"}};
    for (auto const& cluster : clusters) {
        if (!is_plain_name(cluster.folder_name) || cluster.dedicated || layout.has_dedicated_directory(cluster.folder_name))
            continue;
        auto const folder = layout.cluster_dir(cluster.folder_name);
        auto ledger = co_await relocate::detail::read_ledger(folder, ".korvel-mods.json");
        for (auto const& visit : visits) {
            if (visit.type == ContentType::Mod && ledger)
                continue;
            auto opened = co_await file::read_dir(folder / visit.folder);
            if (!opened)
                continue;
            auto reader = std::move(*opened);
            while (true) {
                auto next = co_await reader.next();
                if (!next || !*next)
                    break;
                auto const& entry = **next;
                auto const name = entry.file_name().native();
                if (!text::is_valid_utf8(name))
                    continue;
                if (entry.kind() == file::FileKind::Link) {
                    ++tally.files;
                } else if (entry.kind() == file::FileKind::File && is_leftover_file_name(visit.type, name)) {
                    ++tally.files;
                    auto const metadata = co_await file::stat(entry.path());
                    tally.bytes += metadata ? metadata->size : 0;
                }
            }
        }
    }
}

} // namespace

bool is_archive_name(Path const& path)
{
    auto const name = paths::file_name(path);
    return name && walk::is_archive_file_name(*name);
}

bool is_leftover_file_name(ContentType type, std::string_view file_name)
{
    auto lowered = text::ascii_lower(file_name);
    constexpr std::string_view disabled = ".disabled";
    while (lowered.ends_with(disabled))
        lowered.resize(lowered.size() - disabled.size());
    if (lowered.size() < 4)
        return false;
    switch (type) {
    case ContentType::Mod:
        return lowered.ends_with(".jar");
    case ContentType::ResourcePack:
    case ContentType::ShaderPack:
    case ContentType::DataPack:
        return lowered.ends_with(".zip");
    case ContentType::World:
    case ContentType::Modpack:
        return false;
    }
    return false;
}

Task<std::uint64_t> measure_dir(Path root, SeenFiles& seen)
{
    auto job = [root = std::move(root), owned = std::move(seen)]() mutable {
        auto const bytes = walk::measure_blocking(root, owned);
        return std::pair(bytes, std::move(owned));
    };
    auto measured = co_await korvel_common::run_blocking(std::move(job));
    if (!measured)
        co_return 0;
    seen = std::move(measured->second);
    co_return measured->first;
}

Task<bool> count_once(Path path, SeenFiles& seen)
{
    if (!is_archive_name(path))
        co_return true;
    auto id = co_await file::file_id(std::move(path));
    if (!id)
        co_return true;
    co_return seen.insert(*id).second;
}

std::optional<std::string> natives_folder_name(ClusterInfo const& cluster, std::optional<std::string> const& loader_version_id)
{
    if (cluster.loader == korvel_common::GameLoader::Vanilla)
        return cluster.mc_version;
    if (!loader_version_id)
        return std::nullopt;
    return cluster.mc_version + "-" + *loader_version_id;
}

Task<std::vector<Path>> list_unused_natives(std::shared_ptr<state::State> state)
{
    std::vector<Path> unused;
    auto const neighbours = neighbours_of(*state);
    if (!neighbours.active_cluster_ids().empty())
        co_return unused;
    if (state->folders().root.empty())
        co_return unused;
    auto const natives = Layout(state->folders().home, state->folders().root).natives_dir();
    auto listed = co_await neighbours.list_clusters();
    if (!listed)
        co_return unused;
    auto const clusters = std::move(*listed);
    auto versions = co_await neighbours.loader_version_ids(clusters);
    std::unordered_set<std::string> in_use;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        auto const version = i < versions.size() ? versions[i] : std::nullopt;
        auto name = natives_folder_name(clusters[i], version);
        if (!name) {
            KORVEL_INFO(TARGET, "cannot resolve a loader version from the cached manifest; skipping the natives sweep",
                        {"cluster", clusters[i].name},
                        {"loader", std::string(korvel_common::game_loader_name(clusters[i].loader))});
            co_return unused;
        }
        in_use.insert(std::move(*name));
    }

    auto opened = co_await file::read_dir(natives);
    if (!opened)
        co_return unused;
    auto reader = std::move(*opened);
    while (true) {
        auto next = co_await reader.next();
        if (!next || !*next)
            break;
        auto const& entry = **next;
        if (entry.kind() != file::FileKind::Directory)
            continue;
        auto const name = entry.file_name().native();
        if (!text::is_valid_utf8(name) || in_use.contains(name))
            continue;
        unused.push_back(entry.path());
    }
    co_return unused;
}

korvel_common::Task<CoreResult<StorageReport>> storage_report(std::shared_ptr<state::State> state)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "storage_report");
    auto const& folders = state->folders();
    if (folders.root.empty() || folders.home.empty())
        co_return std::unexpected(CoreError::paths());
    Layout const layout(folders.home, folders.root);

    std::vector<StorageEntry> categories{
        {"Packages", layout.packages_dir(), 0},
        {"Minecraft versions", layout.versions_dir(), 0},
        {"Libraries", layout.libraries_dir(), 0},
        {"Assets", layout.assets_dir(), 0},
        {"Natives", layout.natives_dir(), 0},
        {"Java runtimes", layout.java_dir(), 0},
        {"Shared game directory", layout.legacy_game_dir(), 0},
        {"Logs", layout.logs_dir(), 0},
        {"Image cache", layout.images_cache_dir(), 0},
        {"Bundles", layout.bundles_cache_dir(), 0},
    };
    auto shared_exists = co_await file::try_exists(layout.shared_dir());
    if (shared_exists && *shared_exists)
        categories.push_back(StorageEntry{"Custom shared directories", layout.shared_dir(), 0});
    auto backups_exist = co_await file::try_exists(layout.reset_backups_dir());
    if (backups_exist && *backups_exist)
        categories.push_back(StorageEntry{"Reset backups", layout.reset_backups_dir(), 0});

    auto const neighbours = neighbours_of(*state);
    auto listed = co_await neighbours.list_clusters();
    if (!listed)
        co_return std::unexpected(std::move(listed).error());
    auto const clusters = std::move(*listed);

    StorageReport report;
    StorageProgress progress(state->bus(), categories.size() + clusters.size() + 3);
    SeenFiles seen;
    for (auto& category : categories) {
        progress.step(category.label);
        category.bytes = co_await measure_dir(category.path, seen);
    }
    sort_largest_first(categories);
    report.categories = std::move(categories);

    for (auto const& cluster : clusters) {
        progress.step(cluster.name);
        if (!is_plain_name(cluster.folder_name))
            continue;
        auto folder = layout.cluster_dir(cluster.folder_name);
        auto const bytes = co_await measure_dir(folder, seen);
        report.clusters.push_back(StorageEntry{cluster.name, std::move(folder), bytes});
    }
    sort_largest_first(report.clusters);

    progress.step("unreferenced cache files");
    auto unreferenced = co_await neighbours.list_unreferenced_files();
    if (!unreferenced)
        co_return std::unexpected(std::move(unreferenced).error());
    report.unreferenced_files = unreferenced->size();
    for (auto const& unused : *unreferenced)
        report.unreferenced_bytes += unused.size;

    progress.step("leftover cluster content");
    LeftoverTally tally;
    co_await tally_leftovers(layout, clusters, tally);
    report.leftover_files = tally.files;
    report.leftover_bytes = tally.bytes;

    progress.step("total size");
    SeenFiles total_seen;
    report.total_bytes = co_await measure_dir(layout.root(), total_seen);
    if (!paths::components_equal(layout.root(), layout.home())) {
        SeenFiles logs_seen;
        report.total_bytes += co_await measure_dir(layout.logs_dir(), logs_seen);
    }

    auto unused_natives = co_await list_unused_natives(state);
    for (auto const& folder : unused_natives) {
        SeenFiles own;
        report.unused_natives_bytes += co_await measure_dir(folder, own);
    }
    report.unused_natives_dirs = unused_natives.size();
    co_return report;
}

} // namespace korvel_core::storage
