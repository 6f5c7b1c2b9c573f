#include "vellaio/file/sweep.hpp"

#include "vellaio/file/dir.hpp"

#include "frame.hpp"
#include "posix_io.hpp"
#include "tree_io.hpp"

#include <korvel_common/text.hpp>

#include <fmt/format.h>

#include <unistd.h>

namespace vellaio::file {

bool is_stale_scratch_file(std::chrono::system_clock::time_point modified, std::chrono::system_clock::time_point now)
{
    if (modified > now)
        return false;
    return std::chrono::duration_cast<std::chrono::seconds>(now - modified) >= SCRATCH_FILE_MAX_AGE;
}

SweepEnvironment SweepEnvironment::current()
{
    return SweepEnvironment{static_cast<std::uint32_t>(::getpid()), [] { return std::chrono::system_clock::now(); }};
}

Task<Result<void>> sweep_temp_files(Path dir) { return sweep_temp_files(std::move(dir), SweepEnvironment::current()); }

Task<Result<void>> sweep_temp_files(Path dir, SweepEnvironment environment)
{
    VELLAIO_SPAN("sweep_temp_files", detail::path_field("dir", dir));
    auto open = [dir] { return detail::open_directory_reader(dir); };
    auto opened = co_await korvel_common::run_blocking(std::move(open));
    if (!opened)
        co_return std::unexpected(VellaIOError::path_io(std::move(opened).error(), dir));
    if (!*opened) {
        // Nothing there means nothing to sweep.
        if (opened->error().kind() == IoErrorKind::NotFound)
            co_return Result<void>{};
        co_return std::unexpected(VellaIOError::path_io(std::move(*opened).error(), dir));
    }
    DirectoryReader reader = std::move(**opened);

    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        auto next = co_await reader.next();
        if (!next)
            co_return std::unexpected(VellaIOError::path_io(std::move(next).error(), dir));
        if (!*next)
            break;
        DirectoryEntry const& entry = **next;
        std::string const name = entry.file_name().native();
        if (!korvel_common::text::is_valid_utf8(name))
            continue;
        auto const pid = is_scratch_file_name(name);
        if (!pid || *pid == environment.process_id)
            continue;
        // Folders and links named like scratch files are not ours to remove.
        if (entry.kind() != FileKind::File)
            continue;
        if (!is_stale_scratch_file(entry.metadata().modified, environment.now()))
            continue;
        std::uint64_t const size = entry.metadata().size;
        Path path = entry.path();
        auto remove = [path] { return detail::remove_file_blocking(path); };
        auto removed = co_await korvel_common::run_blocking(std::move(remove));
        std::optional<IoError> failure;
        if (!removed)
            failure = std::move(removed).error();
        else if (!*removed)
            failure = std::move(*removed).error();
        if (failure) {
            KORVEL_DEBUG(detail::TARGET, fmt::format("could not remove stale scratch file: {}", failure->display()),
                         detail::path_field("path", path));
            continue;
        }
        ++files;
        bytes += size;
    }
    if (files != 0) {
        KORVEL_INFO(detail::TARGET, "removed stale scratch files", {"files", std::to_string(files)},
                    {"bytes", std::to_string(bytes)}, detail::path_field("dir", dir));
    }
    co_return Result<void>{};
}

} // namespace vellaio::file
