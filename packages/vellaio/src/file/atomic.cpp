#include "vellaio/file/atomic.hpp"

#include "vellaio/file/dir.hpp"
#include "vellaio/file/rename.hpp"

#include "frame.hpp"
#include "posix_io.hpp"
#include "scratch.hpp"

#include <korvel_platform/durability.hpp>
#include <korvel_platform/process.hpp>

#include <fmt/format.h>

#include <atomic>
#include <unistd.h>

namespace vellaio::file {

namespace {

// Taken once per scratch path; never reset, never persisted.
std::atomic<std::uint64_t> g_scratch_counter{0};

// Creates (or truncates) the scratch file, writes every byte, flushes it to
// the disk and closes it. On failure the scratch file is removed again here,
// inside the same task, and the failure is returned.
std::expected<void, IoError> fill_scratch_blocking(Path const& scratch, std::span<std::uint8_t const> bytes)
{
    auto written = [&]() -> std::expected<void, IoError> {
        auto fd = detail::open_for_writing(scratch);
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
    VELLAIO_SPAN("write_atomic", detail::path_field("path", target));
    auto const parent = korvel_common::paths::parent(target);
    if (parent && !parent->empty())
        CO_TRY(co_await create_dir_all(*parent));

    auto scratch = scratch_path_for(target);
    auto fill = [scratch, contents = std::move(contents)] { return fill_scratch_blocking(scratch, contents.bytes()); };
    CO_TRY(co_await detail::blocking_path_step(scratch, std::move(fill)));

    auto renamed = co_await file::rename(scratch, target);
    if (!renamed) {
        co_await detail::remove_scratch(scratch);
        co_return std::unexpected(std::move(renamed).error());
    }

    // The new name becomes durable once the folder holding it is flushed. The
    // target already holds the new content at this point, so a failure here
    // cannot be reported as "nothing changed" and is left unreported.
    auto sync_folder = [folder = parent.value_or(Path())] { return korvel_platform::sync_directory(folder); };
    co_await korvel_common::run_blocking(std::move(sync_folder));
    co_return Result<void>{};
}

} // namespace vellaio::file
