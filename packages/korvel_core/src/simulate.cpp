#include "korvel_core/simulate.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_core::simulate {

namespace {

namespace fs = std::filesystem;
using korvel_common::IoError;
constexpr std::string_view TARGET = "korvel_core::simulate";
constexpr std::size_t MAX_SAMPLES = 3;

bool is_plain_file(fs::path const& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<fs::path> list(fs::path const& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    return entries;
}

void damage_one(DamageKind kind, fs::path const& path, DamageReport& report)
{
    auto const damaged = apply_damage(kind, path);
    if (damaged) {
        report.record(path);
        return;
    }
    KORVEL_WARN(TARGET, fmt::format("could not damage: {}", damaged.error().display()),
                {"path", korvel_common::paths::display(path)});
}

void log_summary(std::string_view message, DamageReport const& report, DamageKind kind)
{
    KORVEL_WARN(TARGET, message, {"affected", std::to_string(report.affected)},
                {"damage", std::string(damage_word(kind))});
}

korvel_common::log::Fields span_fields(std::uint64_t count, DamageKind kind)
{
    return {{"count", std::to_string(count)}, {"damage", std::string(damage_word(kind))}};
}

// A stored path relative to the data folder, joined onto it when it stays inside.
std::optional<fs::path> inside_root(fs::path const& root, std::string const& relative)
{
    fs::path const path(relative);
    if (path.is_absolute())
        return std::nullopt;
    for (auto const& component : korvel_common::paths::components(path)) {
        if (component.kind != korvel_common::paths::ComponentKind::Normal)
            return std::nullopt;
    }
    return root / path;
}

template<typename F>
korvel_common::Task<CoreResult<DamageReport>> on_pool(F work)
{
    auto done = co_await korvel_common::run_blocking(std::move(work));
    if (!done)
        co_return std::unexpected(CoreError(std::move(done).error()));
    co_return std::move(*done);
}

} // namespace

std::string_view damage_word(DamageKind kind)
{
    switch (kind) {
    case DamageKind::Corrupt: return "Corrupted";
    case DamageKind::Truncate: return "Truncated";
    case DamageKind::Delete: return "Deleted";
    }
    return "Corrupted";
}

void DamageReport::record(fs::path const& path)
{
    ++affected;
    if (samples.size() < MAX_SAMPLES)
        samples.push_back(korvel_common::paths::display(path));
}

std::string DamageReport::summary(DamageKind kind) const
{
    if (affected == 0)
        return "Nothing to affect — is the game installed?";
    auto text = fmt::format("{} {} file(s)", damage_word(kind), affected);
    if (!samples.empty())
        text += fmt::format(": {}", samples.front());
    if (affected != 1)
        text += fmt::format(" and {} more", affected - 1);
    return text;
}

std::expected<void, IoError> apply_damage(DamageKind kind, fs::path const& path)
{
    if (kind == DamageKind::Delete) {
        if (::unlink(path.c_str()) != 0)
            return std::unexpected(IoError::last_os_error());
        return {};
    }
    int const fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::unexpected(IoError::last_os_error());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        auto error = IoError::last_os_error();
        ::close(fd);
        return std::unexpected(error);
    }
    auto const size = static_cast<std::uint64_t>(info.st_size);
    if (kind == DamageKind::Truncate) {
        if (::ftruncate(fd, static_cast<off_t>(size / 2)) != 0) {
            auto error = IoError::last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
        ::close(fd);
        return {};
    }
    // Corrupt: the middle bytes only, so the length and size checks still pass.
    auto const start = size / 2;
    auto const end = std::min(size, start + 8);
    if (start < end) {
        unsigned char bytes[8];
        auto const length = static_cast<std::size_t>(end - start);
        if (::pread(fd, bytes, length, static_cast<off_t>(start)) != static_cast<ssize_t>(length)) {
            auto error = IoError::last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<unsigned char>(~bytes[i]);
        if (::pwrite(fd, bytes, length, static_cast<off_t>(start)) != static_cast<ssize_t>(length)) {
            auto error = IoError::last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
    }
    ::close(fd);
    return {};
}

korvel_common::Task<CoreResult<DamageReport>> damage_assets(CoreFolders folders, std::uint64_t count, DamageKind kind)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "damage_assets", span_fields(count, kind)[0],
                span_fields(count, kind)[1]);
    auto work = [objects = folders.asset_objects_dir(), count, kind] {
        DamageReport report;
        auto entries = list(objects);
        std::ranges::sort(entries);
        // Each folder is listed once: pass r takes the r-th file of that
        // listing, so files deleted by earlier passes do not shift the count.
        std::vector<std::vector<fs::path>> files;
        files.reserve(entries.size());
        for (auto const& entry : entries) {
            auto& regular = files.emplace_back();
            for (auto const& file : list(entry)) {
                if (is_plain_file(file))
                    regular.push_back(file);
            }
        }
        for (std::size_t pass = 0; report.affected < count; ++pass) {
            bool took_any = false;
            for (auto const& folder : files) {
                if (report.affected >= count)
                    break;
                if (pass >= folder.size())
                    continue;
                took_any = true;
                damage_one(kind, folder[pass], report);
            }
            if (!took_any)
                break;
        }
        log_summary("simulated asset damage", report, kind);
        return report;
    };
    co_return co_await on_pool(std::move(work));
}

korvel_common::Task<CoreResult<DamageReport>> damage_libraries(CoreFolders folders, std::uint64_t count, DamageKind kind)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "damage_libraries", span_fields(count, kind)[0],
                span_fields(count, kind)[1]);
    auto work = [libraries = folders.libraries_dir(), count, kind] {
        DamageReport report;
        std::vector<fs::path> stack{libraries};
        bool done = false;
        while (!stack.empty() && !done && report.affected < count) {
            auto const folder = std::move(stack.back());
            stack.pop_back();
            for (auto const& entry : list(folder)) {
                std::error_code error;
                auto const status = fs::symlink_status(entry, error);
                if (error)
                    continue;
                if (fs::is_directory(status)) {
                    stack.push_back(entry);
                } else if (fs::is_regular_file(status) && korvel_common::paths::extension(entry) == "jar") {
                    if (report.affected >= count) {
                        done = true;
                        break;
                    }
                    damage_one(kind, entry, report);
                }
            }
        }
        log_summary("simulated library damage", report, kind);
        return report;
    };
    co_return co_await on_pool(std::move(work));
}

korvel_common::Task<CoreResult<DamageReport>> delete_assets_tree(CoreFolders folders)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "delete_assets_tree");
    auto work = [assets = folders.assets_dir()]() -> CoreResult<DamageReport> {
        std::error_code error;
        bool const existed = fs::exists(fs::symlink_status(assets, error));
        if (existed) {
            fs::remove_all(assets, error);
            if (error)
                return std::unexpected(CoreError(IoError::from_error_code(error)));
        }
        KORVEL_WARN(TARGET, "simulated a missing assets tree", {"path", korvel_common::paths::display(assets)},
                    {"existed", existed ? "true" : "false"});
        DamageReport report;
        report.samples.push_back(korvel_common::paths::display(assets));
        report.affected = existed ? 1 : 0;
        return report;
    };
    auto done = co_await korvel_common::run_blocking(std::move(work));
    if (!done)
        co_return std::unexpected(CoreError(std::move(done).error()));
    co_return std::move(*done);
}

korvel_common::Task<CoreResult<DamageReport>> damage_cluster_content(CoreFolders folders, ContentLookup lookup,
                                                                     std::int64_t cluster_id, std::uint64_t count,
                                                                     DamageKind kind)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "damage_cluster_content",
                {"cluster_id", std::to_string(cluster_id)}, span_fields(count, kind)[0], span_fields(count, kind)[1]);
    auto listing = lookup.linked_hashes(cluster_id);
    auto hashes = co_await std::move(listing);
    if (!hashes)
        co_return std::unexpected(std::move(hashes).error());
    std::vector<fs::path> candidates;
    for (auto const& hash : *hashes) {
        if (candidates.size() >= count)
            break;
        auto looking = lookup.artifact_path(hash);
        auto stored = co_await std::move(looking);
        if (!stored)
            co_return std::unexpected(std::move(stored).error());
        if (!*stored)
            continue;
        if (auto path = inside_root(folders.root, **stored))
            candidates.push_back(std::move(*path));
    }
    auto work = [candidates = std::move(candidates), kind] {
        DamageReport report;
        for (auto const& path : candidates) {
            if (is_plain_file(path))
                damage_one(kind, path, report);
        }
        log_summary("simulated content damage", report, kind);
        return report;
    };
    co_return co_await on_pool(std::move(work));
}

} // namespace korvel_core::simulate
