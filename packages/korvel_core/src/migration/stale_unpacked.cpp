#include "korvel_core/migration/stale_unpacked.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <sys/stat.h>

namespace korvel_core::migration::launchers::archive {

namespace {

constexpr std::string_view TARGET = "korvel_core::migration::launchers::archive";
constexpr std::string_view PREFIX = "korvel-instance-";
// An import running now keeps touching its folders; an hour without a change
// means the folder was left behind.
constexpr auto MAX_AGE = std::chrono::seconds(3600);

std::optional<std::chrono::system_clock::time_point> modified_at(std::filesystem::path const& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    auto const since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

} // namespace

void cleanup_unpacked(std::filesystem::path const& dir)
{
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (error)
        KORVEL_DEBUG(TARGET, "could not remove an unpacked instance", {"dir", korvel_common::paths::display(dir)},
                     {"error", error.message()});
}

void sweep_stale_unpacked_blocking(std::filesystem::path const& import_dir, Clock const& now)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(import_dir, error);
    if (error)
        return;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        auto const& path = it->path();
        auto const name = korvel_common::paths::to_utf8_lossy(path.filename().native());
        if (!name.starts_with(PREFIX))
            continue;
        auto const modified = modified_at(path);
        if (!modified)
            continue;
        auto const current = now();
        if (*modified > current)
            continue;
        if (current - *modified <= MAX_AGE)
            continue;
        KORVEL_INFO(TARGET, "removing an instance left unpacked by an earlier run", {"dir", korvel_common::paths::display(path)});
        cleanup_unpacked(path);
    }
}

korvel_common::Task<void> sweep_stale_unpacked(std::filesystem::path import_dir, Clock now)
{
    auto work = [import_dir = std::move(import_dir), now = std::move(now)] { sweep_stale_unpacked_blocking(import_dir, now); };
    // A pool failure only means the sweep is tried again at the next start.
    (void)co_await korvel_common::run_blocking(std::move(work));
}

} // namespace korvel_core::migration::launchers::archive
