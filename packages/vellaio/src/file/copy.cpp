#include "vellaio/file/copy.hpp"

#include "vellaio/file/dir.hpp"

#include "frame.hpp"
#include "listing.hpp"
#include "posix_io.hpp"
#include "tree_io.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/text.hpp>

#include <sys/stat.h>

namespace vellaio::file {

namespace {

bool is_existing_file(Path const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_excluded(Path const& name, std::vector<std::string> const& exclude)
{
    std::string const& text = name.native();
    if (!korvel_common::text::is_valid_utf8(text))
        return false;
    for (auto const& candidate : exclude) {
        if (korvel_common::text::ascii_iequals(text, candidate))
            return true;
    }
    return false;
}

// Refuses a destination that lies inside the source (or is the source): the
// walk would copy its own output for ever. Both sides are resolved through
// links; the part of `dst` that does not exist yet is taken lexically.
std::expected<void, IoError> check_destination_outside(Path const& src, Path const& dst)
{
    std::error_code error;
    auto const source = std::filesystem::canonical(src, error);
    // A source that cannot be resolved fails in its listing, with its own error.
    if (error)
        return {};
    auto const destination = std::filesystem::weakly_canonical(dst.empty() ? Path(".") : dst, error);
    if (error)
        return {};
    if (korvel_common::paths::starts_with(destination, source))
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "the destination folder lies inside the source folder"));
    return {};
}

// One folder of the tree walk: the source folder, its destination, and whether
// it is the caller's own pair.
struct PendingFolder {
    Path source;
    Path destination;
    bool top = false;
};

enum class ReplaceFiles : bool { No, Yes };

// The steps of copy_replacing as plain blocking code, for the folder walk.
Result<void> copy_replacing_blocking(Path const& from, Path const& to)
{
    Path sibling = to;
    sibling += REPLACE_SUFFIX;
    (void)detail::remove_file_blocking(sibling);
    auto copied = detail::copy_file_blocking(from, sibling);
    if (!copied) {
        (void)detail::remove_file_blocking(sibling);
        return std::unexpected(VellaIOError::path_io(std::move(copied).error(), from));
    }
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0)
        (void)::chmod(to.c_str(), (st.st_mode & 07777) | S_IWUSR);
    auto moved = detail::rename_blocking(sibling, to);
    if (!moved) {
        (void)detail::remove_file_blocking(sibling);
        return std::unexpected(VellaIOError::path_io(std::move(moved).error(), to));
    }
    return {};
}

// Copies one folder's entries in a single blocking task, in listing order,
// with the same steps, outcome and errors as the per-entry operations; the
// sub-folders it creates are added to `found` in the order met. One task per
// folder instead of two thread switches per file is what makes copying many
// small files as fast as the system's own copy.
Result<void> copy_folder_blocking(PendingFolder const& folder, std::vector<std::string> const& exclude,
                                  ReplaceFiles replace, std::vector<PendingFolder>& found)
{
    auto opened = detail::open_directory_listing(folder.source);
    if (!opened)
        return std::unexpected(VellaIOError::path_io(std::move(opened).error(), folder.source));
    detail::DirectoryListing& listing = **opened;
    bool destination_ready = false;
    for (;;) {
        if (listing.queue.empty())
            listing.read_batch();
        if (listing.queue.empty())
            return {};
        auto item = std::move(listing.queue.front());
        listing.queue.pop_front();
        if (auto* error = std::get_if<IoError>(&item))
            return std::unexpected(VellaIOError(std::move(*error)));
        auto const& entry = std::get<DirectoryEntry>(item);
        Path const name = entry.file_name();
        if (folder.top && is_excluded(name, exclude))
            continue;
        Path destination = folder.destination / name;
        switch (entry.kind()) {
        case FileKind::Directory:
            if (auto made = detail::create_dir_all_blocking(destination); !made)
                return std::unexpected(VellaIOError::path_io(std::move(made).error(), destination));
            destination_ready = true;
            found.push_back(PendingFolder{entry.path(), std::move(destination), false});
            break;
        case FileKind::Link:
            break;
        case FileKind::File: {
            if (!destination_ready) {
                if (auto made = detail::create_dir_all_blocking(folder.destination); !made)
                    return std::unexpected(VellaIOError::path_io(std::move(made).error(), folder.destination));
                destination_ready = true;
            }
            auto copied = detail::copy_file_blocking(entry.path(), destination);
            if (copied)
                break;
            if (replace == ReplaceFiles::Yes && copied.error().kind() == IoErrorKind::PermissionDenied &&
                is_existing_file(destination)) {
                TRY_VOID(copy_replacing_blocking(entry.path(), destination));
                break;
            }
            return std::unexpected(VellaIOError::path_io(std::move(copied).error(), entry.path()));
        }
        }
    }
}

// The walk with every step as its own operation, each with its span: used
// when debug logging is on for this module.
Task<Result<void>> copy_folder_traced(PendingFolder folder, std::vector<std::string> const& exclude,
                                      ReplaceFiles replace, std::vector<PendingFolder>& pending)
{
    CO_TRY_ASSIGN(reader, co_await read_dir(folder.source));
    bool destination_ready = false;
    for (;;) {
        auto next = co_await reader.next();
        if (!next)
            co_return std::unexpected(VellaIOError(std::move(next).error()));
        if (!*next)
            break;
        DirectoryEntry const& entry = **next;
        Path const name = entry.file_name();
        if (folder.top && is_excluded(name, exclude))
            continue;
        Path destination = folder.destination / name;
        switch (entry.kind()) {
        case FileKind::Directory:
            CO_TRY(co_await create_dir_all(destination));
            destination_ready = true;
            pending.push_back(PendingFolder{entry.path(), std::move(destination), false});
            break;
        case FileKind::Link:
            break;
        case FileKind::File:
            if (!destination_ready) {
                CO_TRY(co_await create_dir_all(folder.destination));
                destination_ready = true;
            }
            if (replace == ReplaceFiles::Yes) {
                CO_TRY(co_await copy_replacing(entry.path(), std::move(destination)));
            } else {
                CO_TRY(co_await file::copy(entry.path(), std::move(destination)));
            }
            break;
        }
    }
    co_return Result<void>{};
}

Task<Result<void>> copy_tree(Path src, Path dst, std::vector<std::string> exclude, ReplaceFiles replace)
{
    {
        auto check = [src, dst] { return check_destination_outside(src, dst); };
        CO_TRY(co_await detail::blocking_path_step(dst, std::move(check)));
    }
    bool const traced = korvel_common::log::enabled(korvel_common::log::Level::Debug, detail::TARGET);
    auto const shared_exclude = std::make_shared<std::vector<std::string> const>(std::move(exclude));
    std::vector<PendingFolder> pending;
    pending.push_back(PendingFolder{src, dst, true});
    while (!pending.empty()) {
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        if (traced) {
            CO_TRY(co_await copy_folder_traced(std::move(folder), *shared_exclude, replace, pending));
            continue;
        }
        auto work = [folder, shared_exclude, replace]() -> std::pair<Result<void>, std::vector<PendingFolder>> {
            std::vector<PendingFolder> found;
            auto outcome = copy_folder_blocking(folder, *shared_exclude, replace, found);
            return {std::move(outcome), std::move(found)};
        };
        auto done = co_await korvel_common::run_blocking(std::move(work));
        if (!done)
            co_return std::unexpected(VellaIOError::path_io(std::move(done).error(), folder.source));
        auto& [outcome, found] = *done;
        if (!outcome)
            co_return std::unexpected(std::move(outcome).error());
        for (auto& sub : found)
            pending.push_back(std::move(sub));
    }
    co_return Result<void>{};
}

} // namespace

Task<Result<std::uint64_t>> copy(Path from, Path to)
{
    VELLAIO_SPAN("copy", detail::path_field("from", from), detail::path_field("to", to));
    auto step = [from, to] { return detail::copy_file_blocking(from, to); };
    co_return co_await detail::blocking_path_step(from, std::move(step));
}

Task<Result<std::uint64_t>> copy_replacing(Path from, Path to)
{
    VELLAIO_SPAN("copy_replacing", detail::path_field("from", from), detail::path_field("to", to));
    auto first = co_await file::copy(from, to);
    if (first)
        co_return first;
    if (!first.error().is_kind(IoErrorKind::PermissionDenied) || !is_existing_file(to))
        co_return first;

    Path sibling = to;
    sibling += REPLACE_SUFFIX;
    // Clears a sibling left behind by an earlier call that did not finish.
    (void)co_await remove_file(sibling);
    auto copied = co_await file::copy(from, sibling);
    if (!copied) {
        (void)co_await remove_file(sibling);
        co_return copied;
    }
    auto clear_read_only = [to]() -> std::expected<void, IoError> {
        struct stat st {};
        if (::stat(to.c_str(), &st) == 0)
            (void)::chmod(to.c_str(), (st.st_mode & 07777) | S_IWUSR);
        return {};
    };
    (void)co_await korvel_common::run_blocking(std::move(clear_read_only));
    auto move = [sibling, to] { return detail::rename_blocking(sibling, to); };
    auto moved = co_await detail::blocking_path_step(to, std::move(move));
    if (!moved) {
        (void)co_await remove_file(sibling);
        co_return std::unexpected(std::move(moved).error());
    }
    co_return copied;
}

Task<Result<void>> copy_dir(Path src, Path dst, std::vector<std::string> exclude)
{
    VELLAIO_SPAN("copy_dir", {"src", korvel_common::paths::debug(src)}, {"dst", korvel_common::paths::debug(dst)});
    co_return co_await copy_tree(std::move(src), std::move(dst), std::move(exclude), ReplaceFiles::No);
}

Task<Result<void>> copy_dir_replacing(Path src, Path dst, std::vector<std::string> exclude)
{
    VELLAIO_SPAN("copy_dir_replacing", {"src", korvel_common::paths::debug(src)},
                 {"dst", korvel_common::paths::debug(dst)});
    co_return co_await copy_tree(std::move(src), std::move(dst), std::move(exclude), ReplaceFiles::Yes);
}

Task<bool> dir_has_entries(Path path)
{
    struct stat st {};
    if (path.native().find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        co_return false;
    auto reader = co_await read_dir(path);
    if (!reader)
        co_return false;
    auto first = co_await reader->next();
    co_return first && first->has_value();
}

} // namespace vellaio::file
