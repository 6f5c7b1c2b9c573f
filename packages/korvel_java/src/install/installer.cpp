#include "korvel_java/install/installer.hpp"

#include "install/download.hpp"
#include "korvel_java/host.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_net/download/verified.hpp>
#include <korvel_net/service/semaphore.hpp>
#include <vellaio/archive/tar.hpp>
#include <vellaio/archive/unpack.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/ensure_under.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/rename.hpp>
#include <vellaio/file/sanitize_path.hpp>

#include <fmt/format.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_java::install {

namespace {

using korvel_common::log::Level;
constexpr std::string_view TARGET = "korvel_java::install";

// One archive install at a time in the whole process, for every vendor.
korvel_net::service::Semaphore& install_lock()
{
    static auto lock = korvel_net::service::Semaphore::create(1);
    return *lock;
}

JavaError background_failure(korvel_common::IoError error)
{
    return JavaError(vellaio::VellaIOError(std::move(error)));
}

void fsync_path(Path const& path, int flags)
{
    int const fd = ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string archive_stem(std::string_view name)
{
    auto const stem_of = [](std::string const& text) -> std::string {
        auto stem = korvel_common::paths::file_stem(Path(text));
        return stem ? *stem : text;
    };
    std::string stem = stem_of(std::string(name));
    if (stem.size() >= 4 && stem.ends_with(".tar"))
        stem = stem_of(stem);
    return stem;
}

std::vector<Path> real_subfolders(Path const& folder)
{
    std::vector<Path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        auto const status = it->symlink_status(status_error);
        if (!status_error && std::filesystem::is_directory(status))
            folders.push_back(it->path());
    }
    return folders;
}

Path resolve_installed_executable(Path const& extract_root, data::JavaPackage const& package)
{
    KORVEL_SPAN(Level::Debug, TARGET, "resolve_installed_executable",
                {"extract_root", korvel_common::paths::display(extract_root)}, {"package", data::debug(package)});
    Path base = extract_root;
    auto const folders = real_subfolders(extract_root);
    if (folders.size() == 1)
        base = folders.front();
    Path const candidate = base / "bin" / JAVA_EXECUTABLE;
    std::error_code exists_error;
    if (std::filesystem::exists(candidate, exists_error))
        return candidate;
    return extract_root / "bin" / JAVA_EXECUTABLE;
}

JavaResult<std::optional<Path>> managed_install_root(std::optional<Path> const& java_dir, Path const& executable)
{
    KORVEL_SPAN(Level::Debug, TARGET, "managed_install_root", {"executable", korvel_common::paths::display(executable)});
    if (!java_dir)
        return std::unexpected(JavaError::paths());
    std::error_code error;
    Path const root = std::filesystem::canonical(*java_dir, error);
    if (error)
        return std::optional<Path>();
    auto under = vellaio::file::ensure_under(executable, std::optional<Path>(root));
    if (!under) {
        KORVEL_DEBUG(TARGET, "could not resolve the java runtime path: " + under.error().display());
        return std::optional<Path>();
    }
    if (!*under)
        return std::optional<Path>();
    Path const relative = (*under)->lexically_relative(root);
    auto first = relative.begin();
    if (first == relative.end())
        return std::optional<Path>();
    std::string const name = first->string();
    if (!korvel_common::paths::is_plain_name(name))
        return std::optional<Path>();
    return std::optional<Path>(root / name);
}

bool is_launcher_managed(std::optional<Path> const& java_dir, Path const& executable)
{
    auto root = managed_install_root(java_dir, executable);
    return root && root->has_value();
}

Task<JavaResult<bool>> remove_installed_package(std::optional<Path> java_dir, Path executable)
{
    KORVEL_SPAN(Level::Debug, TARGET, "remove_installed_package",
                {"executable", korvel_common::paths::display(executable)});
    CO_TRY_ASSIGN(root, managed_install_root(java_dir, executable));
    if (!root) {
        KORVEL_DEBUG(TARGET, "java runtime is not launcher-managed leaving its files alone");
        co_return false;
    }
    CO_TRY(co_await vellaio::file::remove_dir_all(*root));
    KORVEL_INFO(TARGET, "removed installed Java runtime files", {"path", korvel_common::paths::display(*root)});
    co_return true;
}

void sync_extracted_files(Path const& root)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        auto const status = it->symlink_status(status_error);
        if (status_error)
            continue;
        if (std::filesystem::is_regular_file(status))
            fsync_path(it->path(), 0);
        else if (std::filesystem::is_directory(status))
            fsync_path(it->path(), O_DIRECTORY);
    }
    fsync_path(root, O_DIRECTORY);
}

void apply_zip_modes(Path const& archive, Path const& dest)
{
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return;
    auto const count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, static_cast<zip_uint64_t>(i), 0, &system, &attributes) != 0 ||
            system != ZIP_OPSYS_UNIX)
            continue;
        auto const mode = static_cast<mode_t>(attributes >> 16);
        char const* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr || !S_ISREG(mode))
            continue;
        Path const target = dest / vellaio::file::sanitize_path(std::string_view(name));
        auto inside = vellaio::file::ensure_under(target, std::optional<Path>(dest));
        if (!inside || !*inside)
            continue;
        int const fd = ::open((*inside)->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd, mode & 0777 & ~static_cast<mode_t>(S_IWOTH));
        ::close(fd);
    }
    zip_discard(zip);
}

Task<JavaResult<Path>> install_package(data::JavaPackage package, vendors::VendorContext context,
                                       vendors::ProgressTaskRef progress)
{
    KORVEL_SPAN(Level::Debug, TARGET, "install_package", {"package", data::debug(package)});
    auto permit = co_await install_lock().acquire();
    if (!context.java_dir)
        co_return std::unexpected(JavaError::paths());
    Path const root = *context.java_dir;
    CO_TRY(co_await vellaio::file::create_dir_all(root));

    std::uint32_t const major = package.major();
    std::uint64_t const expected_size = package.size.value_or(0);
    std::string const vendor_name = package.vendor.display();

    if (!package.checksum) {
        // A runtime is code the game runs: nothing unverified is installed.
        KORVEL_WARN(TARGET, "vendor published no usable checksum; refusing to install the runtime unverified",
                    {"vendor", vendor_name}, {"major", std::to_string(major)});
        co_return std::unexpected(JavaError::unverified_package(package.name));
    }
    std::string const stem = archive_stem(package.name);
    Path const safe_name = vellaio::file::sanitize_path(std::string_view(package.name));
    // A name that yields no plain folder would put the install at the runtime
    // root or above it; such a package is refused before anything is written.
    if (!korvel_common::paths::is_plain_name(stem) || safe_name.empty())
        co_return std::unexpected(JavaError::archive_extract_failed(package.name));
    Path const archive = root / safe_name;

    std::shared_ptr<korvel_events::progress::ProgressHandle> item;
    korvel_net::download::DownloadProgress download_progress;
    if (progress) {
        item = korvel_events::progress::begin(*progress, fmt::format("{} {}", vendor_name, major),
                                              expected_size == 0 ? 1 : expected_size,
                                              vendors::JAVA_INSTALL_PROGRESS_KIND);
        download_progress.handle = detail::handle_for(item);
    } else {
        download_progress.label = fmt::format("Installing {} {}", vendor_name, major);
        download_progress.done_label = fmt::format("Installed {} {}", vendor_name, major);
    }
    korvel_net::download::DownloadRequest request;
    request.url = package.download_url;
    request.dest = archive;
    request.expected = detail::to_download_checksum(*package.checksum);
    request.expected_size = expected_size;
    request.progress = std::move(download_progress);
    auto downloaded = co_await korvel_net::download::download_verified(context.http, detail::events_for(context.bus),
                                                                       std::move(request));
    if (!downloaded)
        co_return std::unexpected(JavaError(std::move(downloaded).error()));

    Path const install_dir = root / stem;
    if (item)
        item->set_stage(2);
    Path const staging = root / fmt::format("{}.extracting", stem);
    // A staging folder left by a crashed attempt goes first; its absence is fine.
    (void)co_await vellaio::file::remove_dir_all(staging);
    if (package.archive == data::ArchiveKind::Zip) {
        CO_TRY(co_await vellaio::archive::extract_zip(archive, staging));
        auto modes = [archive, staging] { apply_zip_modes(archive, staging); };
        auto applied = co_await korvel_common::run_blocking(std::move(modes));
        if (!applied)
            co_return std::unexpected(background_failure(std::move(applied).error()));
    } else {
        CO_TRY(co_await vellaio::archive::extract_tar_gz(archive, staging));
    }
    auto flush = [staging] { sync_extracted_files(staging); };
    auto flushed = co_await korvel_common::run_blocking(std::move(flush));
    if (!flushed)
        co_return std::unexpected(background_failure(std::move(flushed).error()));

    auto exists = co_await vellaio::file::try_exists(install_dir);
    if (exists && *exists)
        CO_TRY(co_await vellaio::file::remove_dir_all(install_dir));
    CO_TRY(co_await vellaio::file::rename(staging, install_dir));

    auto resolve = [install_dir, package, root] {
        fsync_path(root, O_DIRECTORY);
        return resolve_installed_executable(install_dir, package);
    };
    auto executable = co_await korvel_common::run_blocking(std::move(resolve));
    if (!executable)
        co_return std::unexpected(background_failure(std::move(executable).error()));
    (void)co_await vellaio::file::remove_file(archive);
    KORVEL_INFO(TARGET, "installed Java runtime", {"vendor", vendor_name}, {"major", std::to_string(major)});
    co_return std::move(*executable);
}

} // namespace korvel_java::install
