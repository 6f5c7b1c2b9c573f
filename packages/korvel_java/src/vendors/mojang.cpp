#include "korvel_java/vendors/mojang.hpp"

#include "install/download.hpp"
#include "korvel_java/data/version.hpp"
#include "korvel_java/install/installer.hpp"
#include "vendors/request.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_net/download/verified.hpp>
#include <korvel_net/json/strict.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/link.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/sanitize_path.hpp>
#include <vellaio/hash/digest.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>

namespace korvel_net::json {

using namespace korvel_java::vendors::mojang;

std::string Decoder<IndexManifest>::type_name() { return "korvel_java::vendors::mojang::IndexManifest"; }
std::expected<IndexManifest, DecodeError> Decoder<IndexManifest>::read(Reader const& r, Value const& v)
{
    return read_record<IndexManifest>(r, v, "IndexManifest", required("sha1", &IndexManifest::sha1),
                                      required("url", &IndexManifest::url));
}

std::string Decoder<IndexVersion>::type_name() { return "korvel_java::vendors::mojang::IndexVersion"; }
std::expected<IndexVersion, DecodeError> Decoder<IndexVersion>::read(Reader const& r, Value const& v)
{
    return read_record<IndexVersion>(r, v, "IndexVersion", required("name", &IndexVersion::name));
}

std::string Decoder<IndexEntry>::type_name() { return "korvel_java::vendors::mojang::IndexEntry"; }
std::expected<IndexEntry, DecodeError> Decoder<IndexEntry>::read(Reader const& r, Value const& v)
{
    return read_record<IndexEntry>(r, v, "IndexEntry", required("manifest", &IndexEntry::manifest),
                                   required("version", &IndexEntry::version));
}

std::string Decoder<RawDownload>::type_name() { return "korvel_java::vendors::mojang::RawDownload"; }
std::expected<RawDownload, DecodeError> Decoder<RawDownload>::read(Reader const& r, Value const& v)
{
    return read_record<RawDownload>(r, v, "RawDownload", required("sha1", &RawDownload::sha1),
                                    required("size", &RawDownload::size), required("url", &RawDownload::url));
}

std::string Decoder<FileDownloads>::type_name() { return "korvel_java::vendors::mojang::FileDownloads"; }
std::expected<FileDownloads, DecodeError> Decoder<FileDownloads>::read(Reader const& r, Value const& v)
{
    return read_record<FileDownloads>(r, v, "FileDownloads", required("raw", &FileDownloads::raw));
}

namespace {

// The members of a manifest entry, read in two steps: the tag, then the
// members of the tagged kind.
struct EntryTag {
    std::string type;
};
struct FileFields {
    FileDownloads downloads;
    bool executable = false;
};
struct LinkFields {
    std::string target;
};

} // namespace

std::string Decoder<ManifestEntry>::type_name() { return "korvel_java::vendors::mojang::ManifestEntry"; }
std::expected<ManifestEntry, DecodeError> Decoder<ManifestEntry>::read(Reader const& r, Value const& v)
{
    auto tag = read_record<EntryTag>(r, v, "ManifestEntry", required("type", &EntryTag::type));
    if (!tag)
        return std::unexpected(std::move(tag).error());
    ManifestEntry entry;
    if (tag->type == "directory") {
        entry.type = ManifestEntry::Type::Directory;
    } else if (tag->type == "file") {
        auto fields = read_record<FileFields>(r, v, "File", required("downloads", &FileFields::downloads),
                                              defaulted("executable", &FileFields::executable));
        if (!fields)
            return std::unexpected(std::move(fields).error());
        entry.type = ManifestEntry::Type::File;
        entry.downloads = std::move(fields->downloads);
        entry.executable = fields->executable;
    } else if (tag->type == "link") {
        auto fields = read_record<LinkFields>(r, v, "Link", required("target", &LinkFields::target));
        if (!fields)
            return std::unexpected(std::move(fields).error());
        entry.type = ManifestEntry::Type::Link;
        entry.target = std::move(fields->target);
    } else {
        return std::unexpected(
            DecodeError(fmt::format("unknown variant `{}`, expected one of `directory`, `file`, `link`", tag->type)));
    }
    return entry;
}

std::string Decoder<RuntimeManifest>::type_name() { return "korvel_java::vendors::mojang::RuntimeManifest"; }
std::expected<RuntimeManifest, DecodeError> Decoder<RuntimeManifest>::read(Reader const& r, Value const& v)
{
    return read_record<RuntimeManifest>(r, v, "RuntimeManifest", required("files", &RuntimeManifest::files));
}

} // namespace korvel_net::json

namespace korvel_java::vendors::mojang {

using korvel_common::log::Level;
using Path = std::filesystem::path;

namespace {

constexpr std::string_view TARGET = "korvel_java::vendors::mojang";

struct PlannedFile {
    std::string path;
    bool executable = false;
    RawDownload raw;
};

struct PlannedLink {
    std::string path;
    std::string target;
};

// What the download workers share: the next file to take, the bytes done and
// the first failure, after which no worker takes another file.
struct DownloadShared {
    std::vector<PlannedFile> const* files = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<JavaError> error;
};

Task<int> download_worker(std::shared_ptr<DownloadShared> shared, VendorContext context, Path install_dir,
                          std::shared_ptr<korvel_events::progress::ProgressHandle> item, std::uint64_t total)
{
    auto events = install::detail::events_for(context.bus);
    while (!shared->failed.load()) {
        std::size_t const index = shared->next.fetch_add(1);
        if (index >= shared->files->size())
            break;
        PlannedFile const& file = (*shared->files)[index];
        korvel_net::download::DownloadRequest request;
        request.url = file.raw.url;
        request.dest = install_dir / file.path;
        data::Checksum const expected{data::ChecksumAlgorithm::Sha1, data::normalize_digest(file.raw.sha1)};
        request.expected = install::detail::to_download_checksum(expected);
        request.expected_size = file.raw.size;
        auto downloaded = co_await korvel_net::download::download_verified(context.http, events, std::move(request));
        if (!downloaded) {
            std::lock_guard guard(shared->mutex);
            if (!shared->error)
                shared->error.emplace(std::move(downloaded).error());
            shared->failed.store(true);
            break;
        }
        if (file.executable) {
            // Runtimes carry their executable flag in the manifest; nothing
            // else gives the files one on this platform.
            auto const target = install_dir / file.path;
            ::chmod(target.c_str(), 0755);
        }
        std::uint64_t const now_done = shared->done.fetch_add(file.raw.size) + file.raw.size;
        if (item)
            item->set_progress(now_done, total);
    }
    co_return 0;
}

} // namespace

std::expected<RuntimeIndex, std::string> decode_runtime_index(std::string_view text)
{
    auto index = korvel_net::json::decode<RuntimeIndex>(text);
    if (!index)
        return std::unexpected(index.error().display());
    return std::move(*index);
}

std::string leading_digits(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return std::string(text.substr(0, end));
}

std::optional<std::uint32_t> runtime_major(std::string_view version_name)
{
    // No leading digits, or more than 32 bits of them, leave the build without a major.
    return data::leading_number(version_name);
}

std::vector<JavaPackage> packages_from_index(RuntimeIndex const& index, std::optional<std::uint32_t> major,
                                             VendorPlatform const& platform)
{
    std::vector<JavaPackage> packages;
    auto platform_section = index.find(platform.mojang_platform);
    if (platform_section == index.end())
        return packages;
    // The section is a std::map: components come in ascending byte order.
    for (auto const& [component, entries] : platform_section->second) {
        bool const accepted = component == "jre-legacy" || component.starts_with("java-runtime-");
        if (!accepted || component.ends_with("-snapshot") || entries.empty())
            continue;
        // Later builds of a component are never offered.
        IndexEntry const& entry = entries.front();
        auto const build_major = runtime_major(entry.version.name);
        if (!build_major || (major && *major != *build_major))
            continue;
        JavaPackage package;
        package.download_url = entry.manifest.url;
        package.name = fmt::format("mojang-{}-{}", component, entry.version.name);
        package.java_version = {*build_major};
        package.vendor = JavaVendor::Kind::Mojang;
        // Not read by the manifest install.
        package.archive = data::ArchiveKind::Zip;
        // Lower-cased but not trimmed: a digest with blanks around it is malformed.
        std::string hex = entry.manifest.sha1;
        std::ranges::transform(hex, hex.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
        data::Checksum checksum{data::ChecksumAlgorithm::Sha1, std::move(hex)};
        packages.push_back(data::checksum_for_package(std::move(package), std::move(checksum)));
    }
    sort_newest_first(packages);
    return packages;
}

std::optional<std::string> resolve_relative(std::string_view base, std::string_view path)
{
    std::vector<std::string_view> collected;
    auto split = [](std::string_view text) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '/' || text[i] == '\\') {
                parts.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    };
    for (auto part : split(base)) {
        if (!part.empty() && part != ".")
            collected.push_back(part);
    }
    auto const parts = split(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto const part = parts[i];
        if (part.empty()) {
            // A leading separator is a root; repeated or trailing ones are nothing.
            if (i == 0 && parts.size() > 1)
                return std::nullopt;
            continue;
        }
        // A drive ("C:") or anything else with a colon names another root on Windows.
        if (part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return std::nullopt;
        if (part == ".")
            continue;
        if (part == "..") {
            if (collected.empty())
                return std::nullopt;
            collected.pop_back();
            continue;
        }
        collected.push_back(part);
    }
    if (collected.empty())
        return std::nullopt;
    std::string joined;
    for (auto const part : collected) {
        if (!joined.empty())
            joined.push_back('/');
        joined += part;
    }
    return joined;
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, TARGET, "list_packages", {"major", major ? std::to_string(*major) : std::string("None")});
    CO_TRY_ASSIGN(url, detail::build_url(context.endpoints.mojang + std::string(RUNTIME_INDEX_PATH)));
    CO_TRY_ASSIGN(index, co_await detail::get_as<RuntimeIndex>(context.http, url));
    if (!index.contains(context.platform.mojang_platform))
        co_return std::vector<JavaPackage>{};
    auto packages = packages_from_index(index, major, context.platform);
    KORVEL_DEBUG(TARGET, "listed Mojang packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

namespace {

// Steps 4 to 12 of the install: everything whose failure removes the folder again.
Task<JavaResult<void>> fill_install_folder(JavaPackage const& package, VendorContext const& context,
                                           Path const& install_dir, ProgressTaskRef const& progress)
{
    CO_TRY_ASSIGN(url, detail::build_url(package.download_url));
    korvel_net::http::Request request("GET", std::string(url.buffer()));
    auto response = co_await korvel_net::service::send(context.http, std::move(request));
    if (!response)
        co_return std::unexpected(JavaError(std::move(response).error()));
    auto body = co_await response->bytes();
    if (!body)
        co_return std::unexpected(JavaError(std::move(body).error()));
    std::string_view const text(reinterpret_cast<char const*>(body->data()), body->size());
    // The manifest names every file of the runtime with its digest: it is only
    // used when it matches the digest the index published for it.
    if (!package.checksum || data::normalize_digest(vellaio::hash::sha1_hex(text)) != data::normalize_digest(package.checksum->hex))
        co_return std::unexpected(JavaError::archive_extract_failed(package.name));
    auto manifest = korvel_net::json::decode<RuntimeManifest>(text);
    if (!manifest)
        co_return std::unexpected(JavaError::archive_extract_failed(package.name));

    std::vector<PlannedFile> files;
    std::vector<PlannedLink> links;
    for (auto const& [raw_path, entry] : manifest->files) {
        auto path = resolve_relative("", raw_path);
        if (!path)
            co_return std::unexpected(JavaError::archive_extract_failed(package.name));
        switch (entry.type) {
        case ManifestEntry::Type::Directory:
            CO_TRY(co_await vellaio::file::create_dir_all(install_dir / *path));
            break;
        case ManifestEntry::Type::File:
            files.push_back({*path, entry.executable, entry.downloads->raw});
            break;
        case ManifestEntry::Type::Link: {
            auto const slash = path->rfind('/');
            std::string const base = slash == std::string::npos ? std::string() : path->substr(0, slash);
            auto target = resolve_relative(base, entry.target);
            if (!target)
                co_return std::unexpected(JavaError::archive_extract_failed(package.name));
            links.push_back({*path, *target});
            break;
        }
        }
    }

    std::uint64_t total = 0;
    for (auto const& file : files)
        total += file.raw.size;
    std::shared_ptr<korvel_events::progress::ProgressHandle> item;
    if (progress)
        item = korvel_events::progress::begin(*progress, fmt::format("{} {}", package.vendor.display(), package.major()),
                                              total == 0 ? 1 : total, JAVA_INSTALL_PROGRESS_KIND);

    if (!files.empty()) {
        auto shared = std::make_shared<DownloadShared>();
        shared->files = &files;
        std::vector<Task<int>> workers;
        std::size_t const worker_count = std::min(FILES_IN_FLIGHT, files.size());
        for (std::size_t i = 0; i < worker_count; ++i)
            workers.push_back(download_worker(shared, context, install_dir, item, total));
        // Every worker ends before the folder may be removed: no download is
        // still writing into it then.
        auto joined = co_await korvel_common::join_all(std::move(workers));
        if (shared->error)
            co_return std::unexpected(std::move(*shared->error));
        for (auto const& exception : joined.thrown) {
            if (exception)
                co_return std::unexpected(JavaError::archive_extract_failed(package.name));
        }
    }

    for (auto const& link : links)
        CO_TRY(co_await vellaio::file::symlink_file(install_dir / link.target, install_dir / link.path));
    co_return JavaResult<void>();
}

} // namespace

Task<JavaResult<Path>> install_package(JavaPackage package, VendorContext context, ProgressTaskRef progress)
{
    KORVEL_SPAN(Level::Debug, TARGET, "install_package");
    if (!context.java_dir)
        co_return std::unexpected(JavaError::paths());
    if (!package.checksum) {
        KORVEL_WARN(TARGET, "vendor published no usable checksum; refusing to install the runtime unverified",
                    {"vendor", package.vendor.display()}, {"major", std::to_string(package.major())});
        co_return std::unexpected(JavaError::unverified_package(package.name));
    }
    Path const safe_name = vellaio::file::sanitize_path(std::string_view(package.name));
    auto const folder_name = korvel_common::paths::display(safe_name);
    // The install folder must be one plain folder below the runtime root, or
    // removing it could reach the root itself or beyond.
    if (!korvel_common::paths::is_plain_name(folder_name))
        co_return std::unexpected(JavaError::archive_extract_failed(package.name));
    Path const install_dir = *context.java_dir / safe_name;

    auto existing = co_await vellaio::file::symlink_metadata(install_dir);
    if (existing)
        CO_TRY(co_await vellaio::file::remove_dir_all(install_dir));

    auto filled = co_await fill_install_folder(package, context, install_dir, progress);
    if (!filled) {
        (void)co_await vellaio::file::remove_dir_all(install_dir);
        co_return std::unexpected(std::move(filled).error());
    }

    auto resolve = [install_dir, package] { return install::resolve_installed_executable(install_dir, package); };
    auto executable = co_await korvel_common::run_blocking(std::move(resolve));
    if (!executable)
        co_return std::unexpected(JavaError(vellaio::VellaIOError(std::move(executable).error())));
    KORVEL_INFO(TARGET, "installed Mojang Java runtime", {"name", package.name});
    co_return std::move(*executable);
}

} // namespace korvel_java::vendors::mojang
