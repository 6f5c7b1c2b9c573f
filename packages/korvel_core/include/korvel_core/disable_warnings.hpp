#pragma once

// The warnings the makers publish for some mods: Markdown texts that the GUI
// shows when the user is about to switch such a mod off. They come from the
// data host through the response cache, so the last good copies keep working
// offline.

#include "korvel_core/error.hpp"
#include "korvel_core/folders.hpp"
#include "korvel_core/settings/api_config.hpp"

#include <korvel_common/runtime.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_core::disable_warnings {

inline constexpr std::string_view WARNINGS_PREFIX = "/korvel/bundles/disable-warnings/";

// The response cache's fetch: the fresh or cached body, none when there is
// neither, or the HTTP service's error (as RequestError).
using FetchCached =
    std::function<korvel_common::Task<CoreResult<std::optional<std::string>>>(std::string url, std::filesystem::path cache_file)>;

// The file name after the prefix, when the rest is longer than ".md", ends in
// ".md" (exact case), holds no ".." and none of "/", "\", "?", "#".
std::optional<std::string> warning_file_name(std::string_view path);

// The manifest's `mods`: key to document path. An entry may be the path
// itself, {"message": path}, or [path]; a missing `mods` is an empty manifest.
std::expected<std::map<std::string, std::string>, std::string> decode_manifest(std::string_view body);

// Map from mod key to its warning text (trimmed, never empty). A warning that
// cannot be had is left out; only the manifest can fail the operation.
korvel_common::Task<CoreResult<std::map<std::string, std::string>>> fetch_disable_warnings(CoreFolders folders,
                                                                                           settings::ApiConfig config,
                                                                                           FetchCached fetch);

} // namespace korvel_core::disable_warnings
