#pragma once

// The self-updater: once per start it asks the update facility for a newer
// release and, when there is one, installs it at once or asks first, showing
// download progress and a "restart to apply" notification. It never restarts
// the launcher. Nothing is installed unless its minisign signature was made
// with the configured key and it is newer than the running version; with no
// endpoint configured every check answers "no update" without any traffic.

#include "korvel_app/updater/update_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <korvel_common/runtime.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel_app::updater {

using ProgressName = std::array<std::uint8_t, 16>;

struct SimpleProgress {
    ProgressName name;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string message;
    bool operator==(SimpleProgress const&) const = default;
};
struct KeyedNotification {
    std::uint8_t kind = 0;
    ProgressName name;
    std::string title;
    std::string message;
};
struct Notice {
    std::string title;
    std::string message;
    std::optional<std::string> link;
    std::uint8_t kind = 0;
};
struct Choice {
    std::string id;
    std::string label;
};
struct Question {
    std::string title;
    std::string text;
    std::vector<Choice> choices;
    std::string dismiss_label;
};

// The event bus as the updater uses it.
class UpdateEvents {
public:
    virtual ~UpdateEvents() = default;
    virtual void progress(SimpleProgress event) = 0;
    virtual void keyed_notification(KeyedNotification event) = 0;
    virtual void notice(Notice event) = 0;
    // The chosen choice's id, nothing when dismissed, or why it could not be asked.
    virtual korvel_common::Task<std::expected<std::optional<std::string>, std::string>>
    ask(Question question) = 0;
};

struct UpdateInfo {
    std::string version;
    std::string package_url;
    std::string signature; // the .minisig text
};

// Called for every piece read: its length and the announced size (0 when unknown).
using PieceCallback = std::function<void(std::size_t piece, std::uint64_t total)>;

// Checks, downloads and installs releases. Its operations block; the updater
// runs them on the blocking pool.
class UpdateFacility {
public:
    virtual ~UpdateFacility() = default;
    virtual std::expected<std::optional<UpdateInfo>, UpdateError> check() = 0;
    virtual std::expected<std::vector<std::uint8_t>, UpdateError> download(UpdateInfo const& update,
                                                                           PieceCallback const& on_piece) = 0;
    // Checks the signature and the version before anything is written.
    virtual std::expected<void, UpdateError> install(UpdateInfo const& update,
                                                     std::span<std::uint8_t const> package) = 0;
};

// The HTTP side of the facility, handed in by whoever owns the HTTP service.
class ReleaseFetcher {
public:
    virtual ~ReleaseFetcher() = default;
    virtual std::expected<std::string, UpdateError> fetch_text(std::string const& url) = 0;
    virtual std::expected<std::vector<std::uint8_t>, UpdateError>
    fetch_file(std::string const& url, PieceCallback const& on_piece) = 0;
};

struct FacilityConfig {
    // The release manifest: {"version": "1.2.0", "url": "…", "signature": "<.minisig text>"}.
    std::string endpoint;
    std::string public_key;
    std::string current_version;
    // Where a verified package is placed for the next start.
    std::filesystem::path install_folder;
};

// The configuration the build gives (all empty unless the build sets them).
FacilityConfig build_config(std::filesystem::path install_folder);
// The web page of the latest release named by the manual-update notice.
std::string release_page();

// True when `candidate` is a newer dotted version than `current` ("1.10.0" > "1.9.2").
bool is_newer_version(std::string_view candidate, std::string_view current);

// A facility over the release manifest; with no endpoint it reports no update.
std::unique_ptr<UpdateFacility> make_facility(FacilityConfig config, std::shared_ptr<ReleaseFetcher> fetcher);

Question update_prompt(std::string const& version);
void notify_manual_update(UpdateEvents& events, std::string const& version);

// Downloads with progress (the first piece, every 256 KiB, the end), then installs.
std::expected<void, UpdateError> download_and_install(UpdateFacility& facility, UpdateInfo const& update,
                                                      UpdateEvents& events, ProgressName const& name);

// One pass of the update check; every failure ends in a log line.
korvel_common::Task<void> run_update_check(bool auto_install, std::shared_ptr<UpdateEvents> events,
                                           std::shared_ptr<UpdateFacility> facility);

void spawn_update_check(korvel_common::asio::any_io_executor executor, bool auto_install,
                        std::shared_ptr<UpdateEvents> events, std::shared_ptr<UpdateFacility> facility);

} // namespace korvel_app::updater
