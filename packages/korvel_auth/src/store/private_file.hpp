#pragma once

// Blocking reads and atomic writes of files only their owner may read
// (auth.json and the token key file): written through a scratch file created
// exclusively with mode 0600, flushed, renamed over the target, and the
// folder flushed. A folder made for them is 0700.

#include <vellaio/error.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_auth::detail {

// The file's content; none when it does not exist; an error when it cannot
// be read or is larger than `max_bytes`.
std::expected<std::optional<std::string>, vellaio::VellaIOError> read_private_file(std::filesystem::path const& path,
                                                                                   std::size_t max_bytes);

std::expected<void, vellaio::VellaIOError> write_private_file(std::filesystem::path const& path,
                                                              std::string_view contents);

} // namespace korvel_auth::detail
