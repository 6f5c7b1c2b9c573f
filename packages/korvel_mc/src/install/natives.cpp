#include "korvel_mc/install/natives.hpp"

#include "korvel_mc/install/library_path.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/archive/entry_names.hpp>
#include <vellaio/archive/entry_reads.hpp>
#include <vellaio/archive/unpack.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/sanitize_path.hpp>
#include <vellaio/file/write.hpp>

#include <quorvane/api/modded/manifest.hpp>

#include <fstream>
#include <iterator>
#include <map>

namespace korvel_mc::install {

namespace {

constexpr std::string_view TARGET = "korvel_mc::install";

using korvel_common::text::split;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string list_text(std::vector<std::string> const& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += korvel_common::debug_quote(items[i]);
    }
    return text + "]";
}

} // namespace

LibraryDownload const* natives_artifact(Library const& library, std::string_view java_arch, Platform platform)
{
    if (!library.natives)
        return nullptr;
    auto key = library.natives->find(current_os(java_arch, platform));
    if (key == library.natives->end())
        return nullptr;
    // Every launcher runtime is 64-bit: "${arch}" always means 64.
    auto classifier = quorvane::api::modded::replace_all(key->second, "${arch}", "64");
    if (!library.downloads || !library.downloads->classifiers)
        return nullptr;
    auto found = library.downloads->classifiers->find(classifier);
    if (found == library.downloads->classifiers->end())
        return nullptr;
    return &found->second;
}

std::uint64_t natives_jar_size(Library const& library, std::string_view java_arch, Platform platform)
{
    auto const* jar = natives_artifact(library, java_arch, platform);
    return jar ? jar->size : 0;
}

Path natives_marker_path(Path const& natives_folder, Library const& library)
{
    auto name = library.name;
    for (auto& c : name) {
        if (c == ':')
            c = '_';
    }
    return natives_folder / ".extracted" / vellaio::file::sanitize_path(std::string_view(name));
}

Task<vellaio::Result<void>> write_natives_marker(Path natives_folder, Library library, std::string sha1)
{
    auto marker = natives_marker_path(natives_folder, library);
    if (marker.has_parent_path())
        CO_TRY(co_await vellaio::file::create_dir_all(marker.parent_path()));
    vellaio::file::WriteContents contents(std::move(sha1));
    co_return co_await vellaio::file::write(std::move(marker), std::move(contents));
}

bool natives_extracted(Path const& natives_folder, Library const& library, std::string_view java_arch,
                       Platform platform)
{
    auto const* jar = natives_artifact(library, java_arch, platform);
    if (!jar)
        return true;
    std::ifstream marker(natives_marker_path(natives_folder, library), std::ios::binary);
    if (!marker)
        return false;
    std::string content((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
    if (marker.bad())
        return false;
    return jar->sha1.empty() || trim(content) == jar->sha1;
}

std::string library_label(std::string_view name)
{
    auto parts = split(name, ':');
    if (parts.size() >= 3)
        return fmt::format("{} {}", parts[1], parts[2]);
    return std::string(name);
}

Task<McResult<void>> extract_library_natives(PlannedLibrary const& planned, std::string java_arch, Path natives_folder,
                                             InstallContext const& context)
{
    if (!planned.fetch_natives)
        co_return McResult<void>();
    auto const* jar = natives_artifact(planned.library, java_arch, context.platform);
    if (!jar)
        co_return McResult<void>();
    auto title = fmt::format("Natives {}", library_label(planned.library.name));
    auto sha1 = jar->sha1;
    CO_TRY_ASSIGN(bytes, co_await download::fetch_bytes_verified(*context.fetcher, context.progress, title,
                                                                 download::DownloadCategory::Natives, jar->url,
                                                                 jar->size, sha1));

    auto unpacking = download::open_item(context.progress, title, download::DownloadCategory::Natives, 1);
    unpacking->set_stage(2);

    // The unpacker cleans every entry name, so nothing lands outside the
    // natives folder and nothing is written through a link.
    vellaio::archive::NameFilter skip_meta_inf = [](std::string_view name) {
        return !vellaio::archive::is_meta_inf_entry(name);
    };
    CO_TRY(co_await vellaio::archive::unzip_bytes_filtered(std::move(bytes), natives_folder, std::move(skip_meta_inf)));
    CO_TRY(co_await write_natives_marker(natives_folder, planned.library, sha1));
    unpacking->finish();
    co_return McResult<void>();
}

std::string library_group_key(std::string_view coordinate)
{
    auto parts = split(coordinate, ':');
    if (parts.size() >= 2)
        return fmt::format("{}:{}", parts[0], parts[1]);
    return std::string(coordinate);
}

std::string_view natives_folder_name(std::string_view java_arch)
{
    if (java_arch == "arm")
        return "arm32";
    if (java_arch == "x86")
        return "x86";
    if (java_arch == "aarch64")
        return "arm64";
    return "x64";
}

std::optional<std::string_view> coordinate_natives_classifier(std::string_view coordinate)
{
    auto parts = split(coordinate, ':');
    if (parts.size() < 4)
        return std::nullopt;
    auto classifier = parts[3];
    if (classifier.size() < 8 || !classifier.starts_with("natives-"))
        return std::nullopt;
    return classifier;
}

std::string natives_platform_text(std::string_view java_arch, Platform platform)
{
    return fmt::format("{}-{}", platform == Platform::Windows ? "windows" : "linux", java_arch);
}

McResult<std::vector<Library const*>> native_libraries(VersionInfo const& version, std::string_view java_arch,
                                                       bool minecraft_updated, Platform platform)
{
    bool carries_natives = false;
    std::vector<Library const*> kept;
    for (auto const& library : version.libraries) {
        bool in_coordinate = coordinate_natives_classifier(library.name).has_value();
        carries_natives |= in_coordinate || library.natives.has_value();
        if (!library_applies(library, java_arch, minecraft_updated, platform))
            continue;
        if (natives_artifact(library, java_arch, platform) || in_coordinate)
            kept.push_back(&library);
    }
    if (carries_natives && kept.empty()) {
        return std::unexpected(MinecraftError(
            MinecraftError::NoNativesForPlatform{version.id, natives_platform_text(java_arch, platform)}));
    }
    return kept;
}

namespace {

struct GroupEntry {
    std::string key;
    bool loadable = false;
    bool missing = false;
    bool missing_with_platform_jar = false;
};

NativesVerdict judge_jar_entries(std::vector<std::string> const& names, std::string_view java_arch,
                                 std::string_view extension)
{
    static constexpr std::string_view ARCH_FOLDERS[] = {"arm64", "arm32", "x64", "x86"};
    auto const wanted = natives_folder_name(java_arch);
    bool any = false;
    bool split_by_arch = false;
    for (auto const& name : names) {
        if (!name.ends_with(extension))
            continue;
        any = true;
        for (auto part : split(name, '/')) {
            if (part == wanted)
                return NativesVerdict::Loadable;
            for (auto arch : ARCH_FOLDERS)
                split_by_arch |= part == arch;
        }
    }
    if (!any || split_by_arch)
        return NativesVerdict::NothingForPlatform;
    return NativesVerdict::Loadable;
}

} // namespace

Task<McResult<NativesCheck>> check_natives(GameFolders const& folders, VersionInfo const& version,
                                           std::string java_arch, bool minecraft_updated, Platform platform)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "check_natives", {"java_arch", java_arch},
                {"minecraft_updated", minecraft_updated ? "true" : "false"}, {"version_id", version.id});
    CO_TRY_ASSIGN(natives_root, folders.natives_dir());
    CO_TRY_ASSIGN(libraries_dir, folders.libraries_dir());
    auto const natives_folder = natives_root / version.id;
    CO_TRY_ASSIGN(libraries, native_libraries(version, java_arch, minecraft_updated, platform));
    auto const extension = native_library_extension(platform);

    bool folder_has_natives = false;
    if (!libraries.empty()) {
        auto reader = co_await vellaio::file::read_dir(natives_folder);
        if (reader) {
            while (true) {
                auto entry = co_await reader->next();
                if (!entry || !*entry)
                    break;
                auto name = korvel_common::paths::display((*entry)->file_name());
                folder_has_natives |= name.ends_with(extension);
            }
        }
    }

    std::vector<GroupEntry> groups;
    for (auto const* library : libraries) {
        NativesVerdict verdict;
        bool platform_jar = natives_artifact(*library, java_arch, platform) != nullptr;
        if (platform_jar) {
            verdict = folder_has_natives && natives_extracted(natives_folder, *library, java_arch, platform)
                        ? NativesVerdict::Loadable
                        : NativesVerdict::MissingOrUnreadable;
        } else {
            auto relative = library_path(library->name);
            if (!relative)
                continue;
            auto jar = libraries_dir / *relative;
            auto names = co_await vellaio::archive::zip_entry_names(jar);
            if (!names) {
                KORVEL_DEBUG(TARGET, fmt::format("could not read natives jar: {}", names.error().display()),
                             {"path", korvel_common::paths::display(jar)});
                verdict = NativesVerdict::MissingOrUnreadable;
            } else {
                verdict = judge_jar_entries(*names, java_arch, extension);
            }
        }
        auto key = library_group_key(library->name);
        auto group = std::find_if(groups.begin(), groups.end(), [&](GroupEntry const& g) { return g.key == key; });
        if (group == groups.end()) {
            groups.push_back(GroupEntry{key});
            group = std::prev(groups.end());
        }
        group->loadable |= verdict == NativesVerdict::Loadable;
        group->missing |= verdict == NativesVerdict::MissingOrUnreadable;
        group->missing_with_platform_jar |= verdict == NativesVerdict::MissingOrUnreadable && platform_jar;
    }

    NativesCheck check;
    for (auto const& group : groups) {
        if (group.loadable)
            continue;
        if (group.missing) {
            check.missing_or_unreadable.push_back(group.key);
            if (group.missing_with_platform_jar)
                check.reextract.push_back(group.key);
        } else {
            check.unsupported.push_back(group.key);
        }
    }
    if (!check.missing_or_unreadable.empty())
        KORVEL_WARN(TARGET, "natives are missing or unreadable", {"libraries", list_text(check.missing_or_unreadable)});
    if (!check.unsupported.empty()) {
        KORVEL_ERROR(TARGET, "natives are installed but hold nothing loadable on this platform",
                     {"libraries", list_text(check.unsupported)},
                     {"platform", natives_platform_text(java_arch, platform)});
    }
    co_return check;
}

} // namespace korvel_mc::install
