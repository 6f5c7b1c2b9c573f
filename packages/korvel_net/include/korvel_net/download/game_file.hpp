#pragma once

// Game install's way of fetching its client jar and library files: each gets
// a progress entry of its own, its SHA-1 from the version documents becomes
// the expected digest, and the verified download does the rest.

#include "korvel_net/download/progress.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_net::download {

// The kind of a game or runtime file download and of its progress entry.
enum class DownloadCategory : std::uint8_t { Client, Metadata, Libraries, Natives, Assets, Java, Packages };

// The value's name: "Client", "Libraries"…
std::string_view category_name(DownloadCategory category);

// Where a download starts a progress entry of its own: the core's progress
// service, or a parent task under which the entry becomes a child. Never fails.
class ProgressStarter {
public:
    virtual ~ProgressStarter() = default;
    // A new entry with a new random id; a total of 0 is shown as 1.
    virtual std::shared_ptr<DownloadHandle> begin(std::string title, std::uint64_t total, DownloadCategory kind) = 0;
};

struct GameFile {
    // The progress entry's title ("Client 1.8.9", "Library …").
    std::string title;
    std::string url;
    vellaio::Path dest;
    // From the version documents; 0 when they give none.
    std::uint64_t expected_size = 0;
    // From the version documents, in whatever case and spacing they give it.
    std::optional<std::string> sha1;
    DownloadCategory category = DownloadCategory::Libraries;
};

// Starts the file's progress entry (total = the expected size), then runs the
// verified download with the SHA-1 as expected digest and the entry as its
// progress handle. The download's error comes back unchanged. It decides
// nothing about whether the file is needed: that is game install's check.
korvel_common::Task<NetResult<void>> download_to_path(ProgressStarter& progress, service::HttpService service,
                                                      Events events, GameFile file);

} // namespace korvel_net::download
