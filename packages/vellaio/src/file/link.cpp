#include "vellaio/file/link.hpp"

#include "vellaio/canonical.hpp"

#include "frame.hpp"
#include "tree_io.hpp"

#include <korvel_common/result.hpp>
#include <korvel_platform/junction.hpp>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

namespace vellaio::file {

namespace {

std::expected<Path, IoError> read_link_blocking(Path const& path)
{
    TRY_VOID(detail::check_path(path));
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t const n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return detail::last_os_error();
        if (static_cast<std::size_t>(n) < buffer.size())
            return Path(std::string(buffer.data(), static_cast<std::size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

// Drops the "\??\" or "\\?\" prefix a Windows link target may carry.
Path without_verbatim_prefix(Path target)
{
    std::string const text = korvel_common::paths::display(target);
    if (text.starts_with("\\??\\") || text.starts_with("\\\\?\\"))
        return Path(text.substr(4));
    return target;
}

} // namespace

Task<Result<void>> symlink_file(Path original, Path link)
{
    VELLAIO_SPAN("symlink_file", detail::path_field("original", original), detail::path_field("link", link));
    Path resolved = korvel_common::paths::canonicalize_or_keep(original);
    auto step = [resolved, link]() -> std::expected<void, IoError> {
        TRY_VOID(detail::check_path(resolved));
        TRY_VOID(detail::check_path(link));
        if (::link(resolved.c_str(), link.c_str()) != 0)
            return detail::last_os_error();
        return {};
    };
    co_return co_await detail::blocking_path_step(link, std::move(step));
}

Task<Result<void>> symlink_dir(Path original, Path link)
{
    VELLAIO_SPAN("symlink_dir", detail::path_field("original", original), detail::path_field("link", link));
    Path resolved = korvel_common::paths::canonicalize_or_keep(original);
    auto step = [resolved, link]() -> std::expected<void, IoError> {
        TRY_VOID(detail::check_path(resolved));
        TRY_VOID(detail::check_path(link));
        auto const error = korvel_platform::create_junction(resolved, link);
        if (!error)
            return {};
        if (error.category() == korvel_platform::junction_category())
            return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, error.message()));
        return std::unexpected(IoError::from_error_code(error));
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(step));
    // A task that did not finish names no path here.
    if (!outcome)
        co_return std::unexpected(VellaIOError(std::move(outcome).error()));
    if (!*outcome)
        co_return std::unexpected(VellaIOError::path_io(std::move(*outcome).error(), link));
    co_return Result<void>{};
}

Task<Result<Path>> read_link(Path path)
{
    VELLAIO_SPAN("read_link", detail::path_field("path", path));
    auto step = [path] { return read_link_blocking(path); };
    CO_TRY_ASSIGN(target, co_await detail::blocking_path_step(path, std::move(step)));
    co_return without_verbatim_prefix(std::move(target));
}

Task<Result<void>> remove_symlink_dir(Path path)
{
    VELLAIO_SPAN("remove_symlink_dir", detail::path_field("path", path));
    auto step = [path] { return detail::remove_dir_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

} // namespace vellaio::file
