#include "korvel_mc/install/game_download.hpp"

#include "join.hpp"

#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/natives.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/read.hpp>

#include <quorvane/api/minecraft/version_info.hpp>

#include <boost/url/parse.hpp>

#include <chrono>
#include <tuple>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";
namespace asio = boost::asio;

using download::DownloadCategory;
using quorvane::api::minecraft::DownloadType;

// Logs every step that failed, and counts them.
std::uint64_t count_failures(std::vector<McResult<void>> const& results, std::string_view what)
{
    std::uint64_t failed = 0;
    for (auto const& result : results) {
        if (!result) {
            KORVEL_ERROR(TARGET, fmt::format("failed to download {}: {}", what, result.error().debug()));
            ++failed;
        }
    }
    return failed;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start)
{
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}


Task<McResult<AssetsIndex>> read_assets_index(Path path)
{
    CO_TRY_ASSIGN(bytes, co_await vellaio::file::read(path));
    std::string_view text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    auto decoded = quorvane::api::minecraft::decode_assets_index(text);
    if (!decoded) {
        auto error = vellaio::VellaIOError::json_parse(vellaio::JsonError(decoded.error().to_string()), path);
        co_return std::unexpected(MinecraftError(std::move(error)));
    }
    co_return std::move(*decoded);
}

Task<McResult<void>> download_asset_object(InstallContext const& context, PlannedAsset const& asset, Path const& base,
                                           bool legacy)
{
    auto dest = asset_object_path(base, asset.name, asset.hash, legacy);
    if (!dest) {
        co_return std::unexpected(
            MinecraftError(MinecraftError::Minecraft{fmt::format("asset {} has no safe location", asset.name)}));
    }
    auto prefix = asset.hash.substr(0, 2);
    auto url = fmt::format("{}{}/{}", context.endpoints.asset_objects_base, prefix, asset.hash);
    auto label = fmt::format("Asset {}", asset.name);
    co_return co_await download::download_to_path(*context.fetcher, context.progress, std::move(label),
                                                  DownloadCategory::Assets, std::move(url), std::move(*dest),
                                                  asset.size, asset.hash);
}

} // namespace

Task<McResult<AssetsIndex>> download_assets_index(InstallContext const& context, VersionInfo const& version,
                                                  bool force)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_assets_index");
    CO_TRY(ensure_supported_version_id(version.id));
    CO_TRY_ASSIGN(indexes_dir, context.folders.asset_indexes_dir());
    // The index id becomes a file name: it must be one plain name.
    if (!korvel_common::paths::is_plain_name(version.assetIndex.id))
        co_return std::unexpected(MinecraftError(MinecraftError::InvalidVersion{version.id}));
    auto const path = indexes_dir / (version.assetIndex.id + ".json");

    if (!force) {
        auto exists = co_await vellaio::file::try_exists(path);
        if (exists && *exists) {
            auto cached = co_await read_assets_index(path);
            if (cached)
                co_return std::move(*cached);
            KORVEL_WARN(TARGET, "cached assets index is invalid, redownloading");
        }
    }
    auto label = fmt::format("Assets index ({})", version.assetIndex.id);
    CO_TRY(co_await download::download_to_path(*context.fetcher, context.progress, std::move(label),
                                               DownloadCategory::Assets, version.assetIndex.url, path,
                                               version.assetIndex.size, version.assetIndex.sha1));
    co_return co_await read_assets_index(path);
}

Task<McResult<Path>> download_client(InstallContext const& context, VersionInfo const& version, bool force)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_client", {"version_id", version.id},
                {"force", force ? "true" : "false"});
    CO_TRY(ensure_supported_version_id(version.id));
    auto client = version.downloads.find(DownloadType::Client);
    if (client == version.downloads.end())
        co_return std::unexpected(MinecraftError(MinecraftError::NoClientDownload{version.id}));
    CO_TRY_ASSIGN(versions_dir, context.folders.versions_dir());
    auto jar = client_jar_path(versions_dir, version.id);
    if (!jar)
        co_return std::unexpected(MinecraftError(MinecraftError::InvalidVersion{version.id}));
    auto const& entry = client->second;
    auto metadata = co_await vellaio::file::stat(*jar);
    if (!force && metadata && (entry.size == 0 || metadata->size == entry.size))
        co_return *jar;
    if (metadata)
        KORVEL_WARN(TARGET, "client jar is the wrong size, redownloading");
    auto label = fmt::format("Client {}", version.id);
    CO_TRY(co_await download::download_to_path(*context.fetcher, context.progress, std::move(label),
                                               DownloadCategory::Client, entry.url, *jar, entry.size, entry.sha1));
    co_return *jar;
}

Task<McResult<std::uint64_t>> download_assets(InstallContext const& context, std::vector<PlannedAsset> assets,
                                              bool legacy)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_assets");
    if (assets.empty())
        co_return std::uint64_t{0};
    CO_TRY_ASSIGN(base, legacy ? context.folders.resources_dir() : context.folders.asset_objects_dir());
    CO_TRY(co_await vellaio::file::create_dir_all(base));
    if (!legacy) {
        // Made up front so that parallel downloads never race to create them.
        auto make_prefixes = [base] {
            static constexpr char HEX[] = "0123456789abcdef";
            for (char high : std::string_view(HEX)) {
                for (char low : std::string_view(HEX)) {
                    std::error_code ignored;
                    std::filesystem::create_directories(base / std::string{high, low}, ignored);
                }
            }
        };
        auto made = co_await korvel_common::run_blocking(std::move(make_prefixes));
        if (!made)
            co_return std::unexpected(MinecraftError(std::move(made).error()));
    }

    auto const start = std::chrono::steady_clock::now();
    std::function<Task<McResult<void>>(std::size_t)> step = [&](std::size_t index) -> Task<McResult<void>> {
        return download_asset_object(context, assets[index], base, legacy);
    };
    auto results = co_await detail::run_bounded<McResult<void>>(assets.size(), ASSET_STEPS_IN_FLIGHT, std::move(step),
                                                               McResult<void>());
    auto const failed = count_failures(results, "asset");
    KORVEL_INFO(TARGET, "assets ready", {"count", std::to_string(assets.size())}, {"failed", std::to_string(failed)},
                {"elapsed_ms", std::to_string(elapsed_ms(start))});
    co_return failed;
}

std::string secure_library_url(std::string url)
{
    constexpr std::string_view PLAIN = "http://";
    if (!korvel_common::text::ascii_istarts_with(url, PLAIN))
        return url;
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (parsed) {
        auto const host = korvel_common::text::ascii_lower(parsed->encoded_host());
        if (host == "localhost" || host == "[::1]" || host.starts_with("127."))
            return url;
    }
    return "https://" + url.substr(PLAIN.size());
}

Task<McResult<void>> download_library_artifact(InstallContext const& context, PlannedLibrary const& planned,
                                               Path dest, std::string relative_path)
{
    if (!planned.fetch_artifact)
        co_return McResult<void>();
    auto const& library = planned.library;
    auto label = fmt::format("Library {}", library_label(library.name));
    if (library.downloads && library.downloads->artifact && !library.downloads->artifact->url.empty()) {
        auto const& artifact = *library.downloads->artifact;
        std::optional<std::string> sha1;
        if (!artifact.sha1.empty())
            sha1 = artifact.sha1;
        else
            KORVEL_WARN(TARGET, "library has no published digest; only its size is checked",
                        {"library", library.name});
        co_return co_await download::download_to_path(*context.fetcher, context.progress, std::move(label),
                                                      DownloadCategory::Libraries, artifact.url, std::move(dest),
                                                      artifact.size, std::move(sha1));
    }
    auto base = library.url ? *library.url : context.endpoints.libraries_base;
    auto url = secure_library_url(base + relative_path);
    KORVEL_WARN(TARGET, "library has no published digest or size; it is fetched unchecked", {"library", library.name},
                {"url", url});
    co_return co_await download::download_to_path(*context.fetcher, context.progress, std::move(label),
                                                  DownloadCategory::Libraries, std::move(url), std::move(dest), 0,
                                                  std::nullopt);
}

namespace {

Task<McResult<void>> library_step(InstallContext const& context, PlannedLibrary const& planned,
                                  Path const& libraries_dir, Path const& natives_folder, std::string const& java_arch)
{
    auto relative = library_path(planned.library.name);
    if (!relative)
        co_return std::unexpected(MinecraftError(MinecraftError::LibraryPath{planned.library.name}));
    auto dest = libraries_dir / *relative;

    // The jar and the natives side by side; the first failure stops the other.
    auto executor = co_await asio::this_coro::executor;
    auto artifact = asio::co_spawn(executor, download_library_artifact(context, planned, dest, *relative),
                                   asio::deferred);
    auto natives = asio::co_spawn(executor, extract_library_natives(planned, java_arch, natives_folder, context),
                                  asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(artifact), std::move(natives));
    auto [order, artifact_thrown, artifact_result, natives_thrown, natives_result] =
        co_await group.async_wait(detail::CancelOnFailure(), asio::use_awaitable);
    for (auto index : order) {
        if (index == 0 && artifact_thrown)
            co_return std::unexpected(detail::thrown_error());
        if (index == 0 && !artifact_result)
            co_return std::move(artifact_result);
        if (index == 1 && natives_thrown)
            co_return std::unexpected(detail::thrown_error());
        if (index == 1 && !natives_result)
            co_return std::move(natives_result);
    }
    co_return McResult<void>();
}

} // namespace

Task<McResult<std::uint64_t>> download_libraries(InstallContext const& context, std::vector<PlannedLibrary> libraries,
                                                 std::string version_id, std::string java_arch)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_libraries", {"version", version_id},
                {"java_arch", java_arch});
    CO_TRY_ASSIGN(libraries_dir, context.folders.libraries_dir());
    CO_TRY_ASSIGN(natives_root, context.folders.natives_dir());
    if (!korvel_common::paths::is_plain_name(version_id))
        co_return std::unexpected(MinecraftError(MinecraftError::InvalidVersion{version_id}));
    auto const natives_folder = natives_root / version_id;
    CO_TRY(co_await vellaio::file::create_dir_all(natives_folder));
    if (libraries.empty())
        co_return std::uint64_t{0};
    CO_TRY(co_await vellaio::file::create_dir_all(libraries_dir));

    auto const start = std::chrono::steady_clock::now();
    std::function<Task<McResult<void>>(std::size_t)> step = [&](std::size_t index) -> Task<McResult<void>> {
        return korvel_common::on_strand(
            library_step(context, libraries[index], libraries_dir, natives_folder, java_arch));
    };
    auto results = co_await detail::run_bounded<McResult<void>>(libraries.size(), LIBRARY_STEPS_IN_FLIGHT,
                                                               std::move(step), McResult<void>());
    auto const failed = count_failures(results, "library");
    KORVEL_INFO(TARGET, "libraries ready", {"count", std::to_string(libraries.size())},
                {"failed", std::to_string(failed)}, {"elapsed_ms", std::to_string(elapsed_ms(start))});
    co_return failed;
}

namespace {

Task<McResult<DownloadAllResult>> join_downloads(Task<McResult<std::uint64_t>> assets,
                                                 Task<McResult<std::optional<Path>>> client,
                                                 Task<McResult<std::uint64_t>> libraries)
{
    auto executor = co_await asio::this_coro::executor;
    auto group = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(assets), asio::deferred),
                                                         asio::co_spawn(executor, std::move(client), asio::deferred),
                                                         asio::co_spawn(executor, std::move(libraries), asio::deferred));
    auto [order, assets_thrown, assets_result, client_thrown, client_result, libraries_thrown, libraries_result] =
        co_await group.async_wait(detail::CancelOnFailure(), asio::use_awaitable);
    // The first kind to fail, in completion order, decides the error.
    for (auto index : order) {
        if (index == 0 && (assets_thrown || !assets_result))
            co_return std::unexpected(assets_thrown ? detail::thrown_error() : std::move(assets_result).error());
        if (index == 1 && (client_thrown || !client_result))
            co_return std::unexpected(client_thrown ? detail::thrown_error() : std::move(client_result).error());
        if (index == 2 && (libraries_thrown || !libraries_result))
            co_return std::unexpected(libraries_thrown ? detail::thrown_error()
                                                       : std::move(libraries_result).error());
    }
    co_return DownloadAllResult{*assets_result, std::move(*client_result), *libraries_result};
}

} // namespace

Task<McResult<DownloadAllResult>> download_all(Task<McResult<std::uint64_t>> assets,
                                               Task<McResult<std::optional<Path>>> client,
                                               Task<McResult<std::uint64_t>> libraries)
{
    return korvel_common::on_strand(join_downloads(std::move(assets), std::move(client), std::move(libraries)));
}

std::string incomplete_install_body(std::uint64_t failed_assets, std::uint64_t failed_libraries)
{
    if (failed_assets == 0) {
        return fmt::format("{} librar{} could not be downloaded after several attempts. The game will most likely fail "
                           "to start without {}.",
                           failed_libraries, failed_libraries == 1 ? "y" : "ies",
                           failed_libraries == 1 ? "it" : "them");
    }
    if (failed_libraries == 0) {
        return fmt::format("{} game asset{} could not be downloaded after several attempts. Sounds or textures may be "
                           "missing.",
                           failed_assets, failed_assets == 1 ? "" : "s");
    }
    return fmt::format("{} asset(s) and {} librar{} could not be downloaded after several attempts. The game may fail "
                       "to start or be missing content.",
                       failed_assets, failed_libraries, failed_libraries == 1 ? "y" : "ies");
}

Task<McResult<void>> confirm_incomplete_install(std::uint64_t failed_assets, std::uint64_t failed_libraries,
                                                std::optional<korvel_events::EventBus> bus)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "confirm_incomplete_install",
                {"failed_assets", std::to_string(failed_assets)},
                {"failed_libraries", std::to_string(failed_libraries)});
    auto const failed = failed_assets + failed_libraries;
    if (failed == 0)
        co_return McResult<void>();
    KORVEL_WARN(TARGET, "some files could not be downloaded; asking the user how to proceed",
                {"failed_assets", std::to_string(failed_assets)},
                {"failed_libraries", std::to_string(failed_libraries)});
    auto const cancelled = MinecraftError(MinecraftError::IncompleteInstallCancelled{failed});
    if (!bus) {
        auto closed = korvel_events::EventError::bus_closed();
        KORVEL_WARN(TARGET, fmt::format("could not ask about the incomplete install: {}", closed.display()));
        co_return std::unexpected(cancelled);
    }
    korvel_events::Prompt<bool> prompt(std::string(INCOMPLETE_INSTALL_TITLE),
                                       incomplete_install_body(failed_assets, failed_libraries));
    auto choice = korvel_events::PromptChoice::secondary(std::string(LAUNCH_ANYWAY_ID), "Launch anyway");
    auto question = std::move(prompt).with_choice(std::move(choice), true).with_cancel("Cancel");
    auto answer = co_await korvel_events::bus::ask(*bus, std::move(question));
    if (!answer) {
        KORVEL_WARN(TARGET, fmt::format("could not ask about the incomplete install: {}", answer.error().display()));
        co_return std::unexpected(cancelled);
    }
    if (!*answer)
        co_return std::unexpected(cancelled);
    KORVEL_WARN(TARGET, "user chose to launch with files missing", {"failed", std::to_string(failed)});
    co_return McResult<void>();
}

namespace {

Task<McResult<std::optional<Path>>> client_if_listed(InstallContext const& context, VersionInfo const& version,
                                                     bool force, bool needed)
{
    // A version without a client download has no jar to fetch (and none was planned).
    if (!version.downloads.contains(DownloadType::Client))
        co_return std::optional<Path>();
    // The plan has just found the jar in place: no second look.
    if (!needed) {
        CO_TRY_ASSIGN(versions_dir, context.folders.versions_dir());
        if (auto jar = client_jar_path(versions_dir, version.id))
            co_return std::optional<Path>(std::move(*jar));
    }
    CO_TRY_ASSIGN(jar, co_await download_client(context, version, force));
    co_return std::optional<Path>(std::move(jar));
}

} // namespace

Task<McResult<void>> download_minecraft(InstallContext const& context, VersionInfo const& version,
                                        std::string java_arch, bool force, bool minecraft_updated,
                                        NativesMode natives_mode)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "download_minecraft");
    CO_TRY(ensure_supported_version_id(version.id));
    auto const start = std::chrono::steady_clock::now();
    CO_TRY_ASSIGN(index, co_await download_assets_index(context, version, force));
    CO_TRY_ASSIGN(plan, co_await plan_downloads(context, version, std::move(index), java_arch, force,
                                                minecraft_updated, natives_mode));
    KORVEL_INFO(TARGET, "planned minecraft download", {"version", version.id},
                {"assets", std::to_string(plan.assets.size())}, {"libraries", std::to_string(plan.libraries.size())},
                {"bytes", std::to_string(plan.asset_bytes + plan.library_bytes + plan.client_bytes)},
                {"natives_mode", std::string(natives_mode_debug_name(natives_mode))});
    if (context.progress) {
        using korvel_events::progress::report_progress;
        if (!plan.assets.empty())
            report_progress(*context.progress, static_cast<std::uint8_t>(DownloadCategory::Assets),
                            plan.assets.size(), plan.asset_bytes);
        if (!plan.libraries.empty())
            report_progress(*context.progress, static_cast<std::uint8_t>(DownloadCategory::Libraries),
                            plan.libraries.size(), plan.library_bytes);
        if (plan.client_needed)
            report_progress(*context.progress, static_cast<std::uint8_t>(DownloadCategory::Client), 1,
                            plan.client_bytes);
    }
    bool const legacy = uses_legacy_layout(version.assets);
    auto assets = download_assets(context, std::move(plan.assets), legacy);
    auto client = client_if_listed(context, version, force, plan.client_needed);
    auto libraries = download_libraries(context, std::move(plan.libraries), version.id, java_arch);
    CO_TRY_ASSIGN(done, co_await download_all(std::move(assets), std::move(client), std::move(libraries)));
    CO_TRY(co_await confirm_incomplete_install(done.failed_assets, done.failed_libraries, context.bus));
    KORVEL_INFO(TARGET, "minecraft download complete", {"version", version.id},
                {"elapsed_ms", std::to_string(elapsed_ms(start))});
    co_return McResult<void>();
}

} // namespace korvel_mc::install
