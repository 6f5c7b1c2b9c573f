#include "vellaio/file/atomic.hpp"

#include "vellaio/file/dir.hpp"
#include "vellaio/file/rename.hpp"

#include "frame.hpp"
#include "posix_io.hpp"
#include "scratch.hpp"
#include "tree_io.hpp"

#include <korvel_platform/durability.hpp>
#include <korvel_platform/process.hpp>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaio::file {

namespace {

// Taken once per scratch path; never reset, never persisted.
std::atomic<std::uint64_t> g_scratch_counter{0};

// Opens the scratch file for writing. Without a mode, a leftover of an earlier
// process at that path is truncated and reused. With one, the file is always
// new: a leftover (or a link planted at that name) is removed first, so no
// descriptor opened on it earlier can read what is written now; the mode is
// then made exact, since the umask may have taken bits away.
std::expected<detail::Fd, IoError> open_scratch(Path const& scratch, std::optional<std::filesystem::perms> mode)
{
    if (!mode)
        return detail::open_for_writing(scratch);
    auto const bits = static_cast<unsigned>(*mode) & 07777u;
    int const flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    auto fd = detail::open_fd(scratch, flags, bits);
    if (!fd && fd.error().raw_os_error() == EEXIST) {
        detail::remove_file_quietly(scratch);
        fd = detail::open_fd(scratch, flags, bits);
    }
    if (fd && ::fchmod(fd->get(), static_cast<mode_t>(bits)) != 0)
        return std::unexpected(IoError::last_os_error());
    return fd;
}

// Creates the scratch file, writes every byte, flushes it to the disk and
// closes it. On failure the scratch file is removed again here, inside the
// same task, and the failure is returned.
std::expected<void, IoError> fill_scratch_blocking(Path const& scratch, std::span<std::uint8_t const> bytes,
                                                   std::optional<std::filesystem::perms> mode)
{
    auto written = [&]() -> std::expected<void, IoError> {
        auto fd = open_scratch(scratch, mode);
        if (!fd)
            return std::unexpected(std::move(fd).error());
        if (auto done = detail::write_all(fd->get(), bytes); !done)
            return done;
        if (::fsync(fd->get()) != 0)
            return std::unexpected(IoError::last_os_error());
        return fd->close();
    }();
    if (!written)
        detail::remove_file_quietly(scratch);
    return written;
}

// The failure of a step, naming the path the options ask for.
std::unexpected<VellaIOError> failure(VellaIOError error, Path const& target, FailurePath failure_path)
{
    if (failure_path == FailurePath::Target) {
        if (auto const* io = error.io_error())
            return std::unexpected(VellaIOError::path_io(*io, target));
    }
    return std::unexpected(std::move(error));
}

} // namespace

Path scratch_path_for(Path const& target)
{
    std::uint64_t const counter = g_scratch_counter.fetch_add(1, std::memory_order_relaxed);
    // The name as UTF-8 text: undecodable bytes become U+FFFD, as the sweep expects text.
    auto const name_part = korvel_common::paths::file_name(target);
    auto const base = name_part ? korvel_common::paths::to_utf8_lossy(*name_part) : std::string("tmp");
    auto name = fmt::format(".{}.{}.{}.tmp", base, korvel_platform::current_process_id(), counter);
    if (auto parent = korvel_common::paths::parent(target))
        return *parent / name;
    return Path(std::move(name));
}

Task<Result<void>> write_atomic(Path target, WriteContents contents)
{
    return write_atomic(std::move(target), std::move(contents), AtomicWriteOptions());
}

Task<Result<void>> write_atomic(Path target, WriteContents contents, AtomicWriteOptions options)
{
    VELLAIO_SPAN("write_atomic", detail::path_field("path", target));
    auto const parent = korvel_common::paths::parent(target);
    if (parent && !parent->empty()) {
        auto made = co_await create_dir_all(*parent);
        if (!made)
            co_return failure(std::move(made).error(), target, options.failure_path);
    }

    auto scratch = scratch_path_for(target);
    auto fill = [scratch, contents = std::move(contents), mode = options.mode] {
        return fill_scratch_blocking(scratch, contents.bytes(), mode);
    };
    auto filled = co_await detail::blocking_path_step(scratch, std::move(fill));
    if (!filled)
        co_return failure(std::move(filled).error(), target, options.failure_path);

    auto renamed = co_await file::rename(scratch, target);
    if (!renamed) {
        co_await detail::remove_scratch(scratch);
        co_return failure(std::move(renamed).error(), target, options.failure_path);
    }

    // The new name becomes durable once the folder holding it is flushed. The
    // target already holds the new content at this point, so a failure here
    // cannot be reported as "nothing changed" and is left unreported.
    auto sync_folder = [folder = parent.value_or(Path())] { return korvel_platform::sync_directory(folder); };
    co_await korvel_common::run_blocking(std::move(sync_folder));
    co_return Result<void>{};
}

Result<void> write_atomic_blocking(Path const& target, std::span<std::uint8_t const> bytes,
                                   AtomicWriteOptions const& options)
{
    VELLAIO_SPAN("write_atomic", detail::path_field("path", target));
    auto const parent = korvel_common::paths::parent(target);
    if (parent && !parent->empty()) {
        if (auto made = detail::create_dir_all_blocking(*parent); !made)
            return failure(VellaIOError::path_io(std::move(made).error(), *parent), target, options.failure_path);
    }

    auto const scratch = scratch_path_for(target);
    if (auto filled = fill_scratch_blocking(scratch, bytes, options.mode); !filled)
        return failure(VellaIOError::path_io(std::move(filled).error(), scratch), target, options.failure_path);

    if (auto renamed = detail::rename_blocking(scratch, target); !renamed) {
        detail::remove_file_quietly(scratch);
        return failure(VellaIOError::path_io(std::move(renamed).error(), scratch), target, options.failure_path);
    }

    // As in write_atomic: the replacement has happened, a failed folder flush is left unreported.
    (void)korvel_platform::sync_directory(parent.value_or(Path()));
    return {};
}

} // namespace vellaio::file
