#pragma once

// The operation frame every public file operation shares: a debug span named
// after the operation with its paths as fields, blocking system calls on the
// blocking pool, and I/O failures wrapped as PathIOError naming the path the
// caller gave.

#include "vellaio/error.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>

#include <cerrno>

namespace vellaio::file::detail {

using korvel_common::Task;

inline constexpr std::string_view TARGET = "vellaio::file";

inline korvel_common::log::Field path_field(std::string_view name, Path const& path)
{
    return {std::string(name), korvel_common::paths::display(path)};
}

// Opens the operation's debug span; its fields are made only when it is recorded.
#define VELLAIO_SPAN(name, ...) KORVEL_SPAN(::korvel_common::log::Level::Debug, ::vellaio::file::detail::TARGET, name, __VA_ARGS__)

// Fails with an invalid-input I/O error when a path holds a NUL byte, before
// any system call sees it.
inline std::expected<void, IoError> check_path(Path const& path)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, "file name contained an unexpected NUL byte"));
    return {};
}

// Runs one blocking step that returns std::expected<T, IoError> and wraps its
// failure, or the pool's, as PathIOError naming `error_path`.
template<typename F>
auto blocking_path_step(Path error_path, F fn)
    -> Task<Result<typename std::invoke_result_t<F&>::value_type>>
{
    using T = typename std::invoke_result_t<F&>::value_type;
    auto outcome = co_await korvel_common::run_blocking(std::move(fn));
    if (!outcome)
        co_return std::unexpected(VellaIOError::path_io(std::move(outcome).error(), error_path));
    if (!*outcome)
        co_return std::unexpected(VellaIOError::path_io(std::move(*outcome).error(), error_path));
    if constexpr (std::is_void_v<T>)
        co_return Result<void>{};
    else
        co_return std::move(**outcome);
}

inline std::unexpected<IoError> last_os_error() { return std::unexpected(IoError::last_os_error()); }

} // namespace vellaio::file::detail
