#include "korvel_mc/install/verify.hpp"

#include "join.hpp"

#include "korvel_mc/install/library_path.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/hash/digest.hpp>

#include <quorvane/api/minecraft/version_info.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <unordered_map>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";

using quorvane::api::minecraft::DownloadType;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string normalized(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return korvel_common::text::ascii_lower(text);
}

struct Counts {
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> corrupt{0};
    std::atomic<std::uint64_t> missing{0};
    std::atomic<std::uint64_t> done{0};
};

// The entries of one path, handled in list order by one job.
struct PathGroup {
    std::vector<std::size_t> entries;
};

void check_one(HashedFile const& file, Counts& counts)
{
    if (!present_without_link(file.path, false)) {
        counts.missing.fetch_add(1);
        return;
    }
    auto actual = vellaio::hash::sha1_file_blocking(file.path);
    auto const shown = korvel_common::paths::display(file.path);
    if (!actual) {
        KORVEL_WARN(TARGET, fmt::format("could not hash: {}", actual.error().display()), {"path", shown});
        ::unlink(file.path.c_str());
        counts.corrupt.fetch_add(1);
        return;
    }
    counts.checked.fetch_add(1);
    if (normalized(*actual) == normalized(file.expected))
        return;
    KORVEL_WARN(TARGET, "corrupt game file; removing so it is re-downloaded", {"path", shown}, {"actual", *actual},
                {"expected", file.expected});
    if (::unlink(file.path.c_str()) != 0) {
        auto error = korvel_common::IoError::last_os_error();
        KORVEL_ERROR(TARGET, fmt::format("could not remove: {}", error.display()), {"path", shown});
    }
    counts.corrupt.fetch_add(1);
}

// One blocking job: takes path groups until none is left.
Task<McResult<void>> hashing_job(std::shared_ptr<std::vector<HashedFile>> files,
                                 std::shared_ptr<std::vector<PathGroup>> groups, std::shared_ptr<Counts> counts,
                                 std::shared_ptr<std::atomic<std::size_t>> next,
                                 std::shared_ptr<korvel_events::progress::ProgressHandle> progress, std::uint64_t total)
{
    auto work = [files, groups, counts, next, progress, total] {
        while (true) {
            auto g = next->fetch_add(1);
            if (g >= groups->size())
                return;
            for (auto index : (*groups)[g].entries) {
                check_one((*files)[index], *counts);
                auto done = counts->done.fetch_add(1) + 1;
                if (progress && done % VERIFY_PROGRESS_EVERY == 0)
                    progress->set_progress(done, total);
            }
        }
    };
    auto finished = co_await korvel_common::run_blocking(std::move(work));
    if (!finished)
        co_return std::unexpected(MinecraftError(std::move(finished).error()));
    co_return McResult<void>();
}

} // namespace

McResult<VerifyLists> verification_lists(GameFolders const& folders, VersionInfo const& version,
                                         AssetsIndex const& assets_index, std::string_view java_arch,
                                         bool minecraft_updated, Platform platform)
{
    bool const legacy = uses_legacy_layout(version.assets);
    TRY_ASSIGN(asset_base, legacy ? folders.resources_dir() : folders.asset_objects_dir());
    TRY_ASSIGN(libraries_dir, folders.libraries_dir());

    VerifyLists lists;
    lists.hashed.reserve(assets_index.objects.size() + version.libraries.size() + 1);
    for (auto const& [name, asset] : assets_index.objects) {
        // An entry that would leave the asset folder is neither hashed nor deleted.
        auto path = asset_object_path(asset_base, name, asset.hash, legacy);
        if (path)
            lists.hashed.push_back(HashedFile{std::move(*path), asset.hash});
    }
    for (auto const& library : version.libraries) {
        if (!library_applies(library, java_arch, minecraft_updated, platform))
            continue;
        // A natives-only library has no jar of its own to look for: the
        // download never fetches one, and its natives are judged by the
        // natives check.
        auto jar = library_jar(library);
        if (!jar)
            continue;
        auto path = libraries_dir / jar->relative;
        if (library.downloads && library.downloads->artifact && !library.downloads->artifact->sha1.empty())
            lists.hashed.push_back(HashedFile{std::move(path), library.downloads->artifact->sha1});
        else
            lists.plain.push_back(std::move(path));
    }
    if (auto client = version.downloads.find(DownloadType::Client); client != version.downloads.end()) {
        TRY_ASSIGN(versions_dir, folders.versions_dir());
        if (auto jar = client_jar_path(versions_dir, version.id))
            lists.hashed.push_back(HashedFile{std::move(*jar), client->second.sha1});
    }
    return lists;
}

Task<McResult<GameFilesReport>> verify_file_lists(VerifyLists lists,
                                                  std::shared_ptr<korvel_events::progress::ProgressHandle> progress)
{
    GameFilesReport report;
    // Plain files: presence only, in list order.
    auto plain_job = [plain = std::move(lists.plain)] {
        std::vector<Path> kept;
        std::uint64_t missing = 0;
        for (auto const& path : plain) {
            if (present_without_link(path, false))
                kept.push_back(path);
            else
                ++missing;
        }
        return std::pair(std::move(kept), missing);
    };
    auto plain = co_await korvel_common::run_blocking(std::move(plain_job));
    if (!plain)
        co_return std::unexpected(MinecraftError(std::move(plain).error()));
    report.unverified_files = std::move(plain->first);
    report.unverifiable = report.unverified_files.size();
    report.missing = plain->second;

    // Entries naming one path stay together so that their order holds.
    auto shared = std::make_shared<std::vector<HashedFile>>(std::move(lists.hashed));
    auto groups = std::make_shared<std::vector<PathGroup>>();
    {
        std::unordered_map<std::string, std::size_t> by_path;
        for (std::size_t i = 0; i < shared->size(); ++i) {
            auto [slot, fresh] = by_path.try_emplace((*shared)[i].path.native(), groups->size());
            if (fresh)
                groups->push_back(PathGroup{});
            (*groups)[slot->second].entries.push_back(i);
        }
    }
    auto const total = std::max<std::uint64_t>(shared->size(), 1);
    auto counts = std::make_shared<Counts>();
    auto next = std::make_shared<std::atomic<std::size_t>>(0);

    std::function<Task<McResult<void>>(std::size_t)> job = [&](std::size_t) -> Task<McResult<void>> {
        return hashing_job(shared, groups, counts, next, progress, total);
    };
    auto const jobs = std::min<std::size_t>(VERIFY_JOBS, std::max<std::size_t>(groups->size(), 1));
    auto results = co_await detail::run_bounded<McResult<void>>(jobs, jobs, std::move(job), McResult<void>());
    for (auto& result : results) {
        if (!result)
            co_return std::unexpected(std::move(result).error());
    }
    if (progress)
        progress->set_progress(counts->done.load(), total);
    report.checked = counts->checked.load();
    report.corrupt = counts->corrupt.load();
    report.missing += counts->missing.load();
    co_return report;
}

Task<McResult<GameFilesReport>> verify_game_files(InstallContext const& context, VersionInfo const& version,
                                                  AssetsIndex assets_index, std::string java_arch,
                                                  bool minecraft_updated)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "verify_game_files", {"java_arch", java_arch},
                {"minecraft_updated", minecraft_updated ? "true" : "false"}, {"version_id", version.id});
    CO_TRY_ASSIGN(lists, verification_lists(context.folders, version, assets_index, java_arch, minecraft_updated,
                                            context.platform));
    auto progress = download::open_item(context.progress, "Verifying game files", download::DownloadCategory::Assets,
                                        lists.hashed.size());
    progress->set_stage(1);
    auto const start = std::chrono::steady_clock::now();
    CO_TRY_ASSIGN(report, co_await verify_file_lists(std::move(lists), progress));
    progress->finish();

    NativesCheck natives;
    auto checked = co_await check_natives(context.folders, version, java_arch, minecraft_updated, context.platform);
    if (checked) {
        natives = std::move(*checked);
    } else if (checked.error().is<MinecraftError::NoNativesForPlatform>()) {
        KORVEL_ERROR(TARGET, checked.error().display());
    } else {
        co_return std::unexpected(std::move(checked).error());
    }
    report.missing += natives.missing_or_unreadable.size();
    report.checked += natives.missing_or_unreadable.size() + natives.unsupported.size();
    report.natives_reextract = natives.reextract.size();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    KORVEL_INFO(TARGET, "verified game files", {"checked", std::to_string(report.checked)},
                {"corrupt", std::to_string(report.corrupt)}, {"missing", std::to_string(report.missing)},
                {"unverifiable", std::to_string(report.unverifiable)},
                {"natives_repairable", std::to_string(natives.missing_or_unreadable.size())},
                {"natives_unsupported", std::to_string(natives.unsupported.size())},
                {"elapsed_ms", std::to_string(elapsed.count())});
    co_return report;
}

} // namespace korvel_mc::install
