#pragma once

// The frame of the archive operations: a debug span under the archive
// module's target, and the flattening of a blocking task's outcome.

#include "vellaio/error.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/runtime.hpp>

namespace vellaio::archive::detail {

inline constexpr std::string_view TARGET = "vellaio::archive";

inline korvel_common::log::Field path_field(std::string_view name, Path const& path)
{
    return {std::string(name), korvel_common::paths::display(path)};
}

#define VELLAIO_ARCHIVE_SPAN(name, ...)                                                                       \
    KORVEL_SPAN(::korvel_common::log::Level::Debug, ::vellaio::archive::detail::TARGET, name, __VA_ARGS__)

// The blocking task's own result, or IOError when the task did not finish.
template<typename T>
Result<T> flatten(std::expected<Result<T>, IoError> outcome)
{
    if (!outcome)
        return std::unexpected(VellaIOError(std::move(outcome).error()));
    return std::move(*outcome);
}

inline VellaIOError other_error(std::string message)
{
    return VellaIOError(IoError::with_message(IoErrorKind::Other, std::move(message)));
}

} // namespace vellaio::archive::detail
