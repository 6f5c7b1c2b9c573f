#pragma once

// One game file fetched to a path or into memory, each under its own progress
// item of the install's progress task. The transfer itself (attempts, scratch
// file, digest and length checks) is the file downloader's, reached through
// the GameFileFetcher seam; these two operations only open the progress item
// and prepare the expected digest.

#include "korvel_mc/error.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_events/progress.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_mc::download {

using korvel_common::Task;
using Bytes = std::vector<std::uint8_t>;

// The kind of a game file; the code is also the progress kind of its item.
enum class DownloadCategory : std::uint8_t {
    Client = 0,
    Metadata = 1,
    Libraries = 2,
    Natives = 3,
    Assets = 4,
    Java = 5,
    Packages = 6,
};
std::string_view category_debug_name(DownloadCategory category);

struct FileRequest {
    std::string url;
    std::filesystem::path dest;
    // Lower-case hex SHA-1 the file must have; absent: no digest is compared.
    std::optional<std::string> sha1;
    // Length the file must have when no digest is given; 0: unknown.
    std::uint64_t expected_size = 0;
    // The file's progress item; absent: nothing is reported.
    std::shared_ptr<korvel_events::progress::ProgressHandle> progress;
};

// The file downloader as the game install uses it. The launcher binds it to
// the HTTP service's verified downloader (NetFileFetcher); tests may script it.
class GameFileFetcher {
public:
    virtual ~GameFileFetcher() = default;
    // The verified file at `dest` (replaced only once checked), or the error.
    virtual Task<std::expected<void, RequestError>> download_to_path(FileRequest request) = 0;
    // The whole body, accepted only when its SHA-1 equals `sha1` (compared
    // normalised); the progress item is finished on success.
    virtual Task<std::expected<Bytes, RequestError>> fetch_verified(
        std::string url, std::string sha1, std::shared_ptr<korvel_events::progress::ProgressHandle> progress) = 0;
};

// Where the progress items of one install go: the install's task, or nowhere.
using ProgressTaskRef = std::shared_ptr<korvel_events::progress::ProgressTask>;

// A progress item under `task` (kind the category; total raised to 1 when 0),
// or one that reports nowhere when the install has no task.
std::shared_ptr<korvel_events::progress::ProgressHandle> open_item(ProgressTaskRef const& task, std::string label,
                                                                   DownloadCategory category, std::uint64_t total);

// Opens the item `label` (total `expected_size`) under `task`, then downloads with the SHA-1 lower-cased (ASCII
// letters only). The item is released when the call ends.
Task<McResult<void>> download_to_path(GameFileFetcher& fetcher, ProgressTaskRef const& task, std::string label,
                                      DownloadCategory category, std::string url, std::filesystem::path dest,
                                      std::uint64_t expected_size, std::optional<std::string> expected_sha1);

// The same item, then a verified fetch into memory with the SHA-1 passed on
// unchanged; `expected_size` only sizes the item.
Task<McResult<Bytes>> fetch_bytes_verified(GameFileFetcher& fetcher, ProgressTaskRef const& task, std::string label,
                                           DownloadCategory category, std::string url, std::uint64_t expected_size,
                                           std::string expected_sha1);

} // namespace korvel_mc::download
