#pragma once

// Replaces a file whole: the bytes go to a scratch file beside the target,
// which is then renamed over it, so a reader sees the old or the new content,
// never a part. Missing parent folders are created.

#include <vellaio/error.hpp>

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <string_view>

namespace korvel_net::cache::detail {

korvel_common::Task<vellaio::Result<void>> write_atomic(std::filesystem::path path, std::string_view bytes);

} // namespace korvel_net::cache::detail
