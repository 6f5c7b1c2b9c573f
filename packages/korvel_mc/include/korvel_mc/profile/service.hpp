#pragma once

// Player profiles for the GUI: from the session server by uuid, or for the
// signed-in account from the game services with its access token; cached per
// player for six hours, one fetch per burst of requests for one player, and a
// stale copy served when the network fails.

#include "korvel_mc/error.hpp"
#include "korvel_mc/http.hpp"
#include "korvel_mc/profile/documents.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace korvel_mc::profile {

using korvel_common::Task;

// The view from the session server (uuid) or, with a non-empty token, of the token's account.
Task<McResult<PlayerProfileView>> fetch_remote_profile_view(http::HttpClient& http, std::string uuid,
                                                            std::optional<std::string> token);
Task<McResult<PlayerProfileView>> fetch_player_profile(http::HttpClient& http, std::string uuid);
Task<McResult<MojangFullPlayerProfile>> fetch_logged_in_profile(http::HttpClient& http, std::string token);
bool skin_is_slim(std::optional<Texture> const& skin);

class AsyncLock;

class ProfileService {
public:
    struct Options {
        // The profiles cache folder; nothing while the data folder cannot be determined.
        std::function<std::optional<std::filesystem::path>()> profiles_dir;
        std::function<UtcDateTime()> now;
    };
    explicit ProfileService(Options options);
    ~ProfileService();

    Task<McResult<PlayerProfileView>> fetch_player_profile_view(std::shared_ptr<http::HttpClient> http,
                                                                std::string uuid, std::optional<std::string> token);
    Task<std::optional<CachedProfile>> read_cached_profile(std::string uuid);
    Task<void> write_cached_profile(std::string uuid, PlayerProfileView view);

    // The player's lock, shared by every call for the same key; entries that no
    // call holds any more are pruned on each request.
    std::shared_ptr<AsyncLock> profile_lock(std::string_view uuid, boost::asio::any_io_executor executor);
    std::size_t lock_count();

private:
    Options m_options;
    std::mutex m_registry_mutex;
    std::map<std::string, std::shared_ptr<AsyncLock>, std::less<>> m_locks;
};

} // namespace korvel_mc::profile
