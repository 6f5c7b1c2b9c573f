#include "korvel_mc/profile/service.hpp"

#include "file_io.hpp"
#include "korvel_mc/profile/helpers.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>

namespace korvel_mc::profile {

namespace asio = boost::asio;
using korvel_common::log::Level;

namespace {

constexpr char const* TARGET = "korvel_mc::profile";

// Strict standard base64: the RFC 4648 alphabet, padding required, no line
// breaks, and unused bits of the last group zero.
std::optional<std::string> decode_base64(std::string_view text)
{
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        if (last) {
            padding = (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=');
        }
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int v = 0;
            if (j >= 4 - static_cast<std::size_t>(padding)) {
                v = 0;
            } else {
                v = value_of(text[i + j]);
                if (v < 0)
                    return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

template<typename T>
McResult<T> decoded_body(http::Response const& response, std::string_view type_name,
                         quorvane::json::Decoded<T> (*decode)(std::string_view))
{
    auto document = http::decode_response<T>(response, type_name, decode);
    if (!document)
        return std::unexpected(MinecraftError(std::move(document).error()));
    return std::move(*document);
}

} // namespace

// A lock without payload for one player: a channel that holds one token while
// the lock is taken; waiters queue as senders and are withdrawn when abandoned.
class AsyncLock {
public:
    explicit AsyncLock(asio::any_io_executor executor) : m_channel(std::move(executor), 1) {}

    // False when the wait was abandoned before the lock was taken.
    Task<bool> lock()
    {
        auto [error] = co_await m_channel.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
        co_return !error;
    }
    void unlock()
    {
        m_channel.try_receive([](boost::system::error_code) {});
    }

private:
    asio::experimental::concurrent_channel<void(boost::system::error_code)> m_channel;
};

namespace {

// Releases the player's lock on every path out of the call.
class LockGuard {
public:
    explicit LockGuard(std::shared_ptr<AsyncLock> lock) : m_lock(std::move(lock)) {}
    LockGuard(LockGuard const&) = delete;
    LockGuard& operator=(LockGuard const&) = delete;
    ~LockGuard()
    {
        if (m_lock && m_held)
            m_lock->unlock();
    }
    void held() { m_held = true; }

private:
    std::shared_ptr<AsyncLock> m_lock;
    bool m_held = false;
};

} // namespace

bool skin_is_slim(std::optional<Texture> const& skin)
{
    return skin && skin->metadata && skin->metadata->model && *skin->metadata->model == "slim";
}

Task<McResult<PlayerProfileView>> fetch_player_profile(http::HttpClient& http, std::string uuid)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_player_profile", {"uuid", uuid});
    auto endpoints = http.endpoints();
    auto key = normalize_uuid(uuid);
    // The uuid becomes part of the address: only a well-formed one does.
    if (!is_valid_uuid(key))
        co_return std::unexpected(MinecraftError(MinecraftError::Minecraft{"invalid player uuid"}));
    auto url = fmt::format("https://{}/session/minecraft/profile/{}", endpoints.session_server_host, key);
    if (auto valid = http::check_url(url); !valid)
        co_return std::unexpected(MinecraftError(MinecraftError::Url{valid.error()}));
    auto response = co_await http::get_ok(http, url, {});
    if (!response)
        co_return std::unexpected(MinecraftError(std::move(response).error()));
    auto reply = decoded_body<SessionResponse>(*response, SESSION_RESPONSE_TYPE_NAME, decode_session_response);
    if (!reply)
        co_return std::unexpected(std::move(reply).error());
    auto property = std::ranges::find_if(reply->properties, [](auto const& p) { return p.name == "textures"; });
    if (property == reply->properties.end())
        co_return std::unexpected(MinecraftError(MinecraftError::Minecraft{"no textures in player profile"}));
    auto bytes = decode_base64(property->value);
    if (!bytes)
        co_return std::unexpected(MinecraftError(MinecraftError::Minecraft{"failed to decode profile texture property"}));
    auto textures = decode_textures_property(*bytes);
    if (!textures)
        co_return std::unexpected(MinecraftError(std::move(textures).error()));
    PlayerProfileView view;
    view.uuid = reply->id;
    view.username = reply->name;
    view.is_slim = skin_is_slim(textures->skin);
    if (textures->skin)
        view.skin_url = secure_texture_url(textures->skin->url, endpoints.texture_host);
    if (textures->cape)
        view.cape_url = secure_texture_url(textures->cape->url, endpoints.texture_host);
    co_return view;
}

Task<McResult<MojangFullPlayerProfile>> fetch_logged_in_profile(http::HttpClient& http, std::string token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_logged_in_profile");
    auto endpoints = http.endpoints();
    auto url = fmt::format("https://{}/minecraft/profile", endpoints.game_services_host);
    if (auto valid = http::check_url(url); !valid)
        co_return std::unexpected(MinecraftError(MinecraftError::Url{valid.error()}));
    http::Headers headers{bearer_authorization(token)};
    auto response = co_await http::get_ok(http, url, std::move(headers));
    if (!response)
        co_return std::unexpected(MinecraftError(std::move(response).error()));
    auto profile = decoded_body<MojangFullPlayerProfile>(*response, FULL_PROFILE_TYPE_NAME, decode_full_profile);
    if (!profile)
        co_return std::unexpected(std::move(profile).error());
    co_return secure_profile_texture_urls(std::move(*profile), endpoints.texture_host);
}

Task<McResult<PlayerProfileView>> fetch_remote_profile_view(http::HttpClient& http, std::string uuid,
                                                            std::optional<std::string> token)
{
    if (token && !token->empty()) {
        auto profile = co_await fetch_logged_in_profile(http, std::move(*token));
        if (!profile)
            co_return std::unexpected(std::move(profile).error());
        co_return view_from_full_profile(std::move(*profile));
    }
    co_return co_await fetch_player_profile(http, std::move(uuid));
}

ProfileService::ProfileService(Options options) : m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = utc_now;
}

ProfileService::~ProfileService() = default;

std::shared_ptr<AsyncLock> ProfileService::profile_lock(std::string_view uuid, asio::any_io_executor executor)
{
    std::lock_guard lock(m_registry_mutex);
    std::erase_if(m_locks, [](auto const& entry) { return entry.second.use_count() == 1; });
    auto key = normalize_uuid(uuid);
    auto it = m_locks.find(key);
    if (it == m_locks.end())
        it = m_locks.emplace(std::string(key), std::make_shared<AsyncLock>(std::move(executor))).first;
    return it->second;
}

std::size_t ProfileService::lock_count()
{
    std::lock_guard lock(m_registry_mutex);
    return m_locks.size();
}

Task<std::optional<CachedProfile>> ProfileService::read_cached_profile(std::string uuid)
{
    auto dir = m_options.profiles_dir ? m_options.profiles_dir() : std::nullopt;
    if (!dir)
        co_return std::nullopt;
    auto text = co_await detail::read_file(profile_cache_path(*dir, uuid));
    if (!text)
        co_return std::nullopt;
    if (auto cached = decode_cached_profile(*text))
        co_return std::move(*cached);
    // A bare view counts as fetched at the epoch: never fresh, still a stand-in.
    if (auto view = decode_profile_view(*text))
        co_return CachedProfile{UtcDateTime{}, std::move(*view)};
    co_return std::nullopt;
}

Task<void> ProfileService::write_cached_profile(std::string uuid, PlayerProfileView view)
{
    auto dir = m_options.profiles_dir ? m_options.profiles_dir() : std::nullopt;
    if (!dir)
        co_return;
    auto path = profile_cache_path(*dir, uuid);
    auto bytes = encode_cached_profile(CachedProfile{m_options.now(), std::move(view)});
    // The write creates the profiles folder when it is missing.
    auto written = co_await vellaio::file::write_atomic(path, std::move(bytes), detail::NAME_THE_FILE);
    if (!written)
        KORVEL_WARN(TARGET, fmt::format("failed to cache player profile for {}: {}", uuid, written.error().display()));
}

Task<McResult<PlayerProfileView>> ProfileService::fetch_player_profile_view(std::shared_ptr<http::HttpClient> http,
                                                                            std::string uuid,
                                                                            std::optional<std::string> token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_player_profile_view", {"uuid", uuid});
    bool bypass = token && !token->empty();
    std::optional<LockGuard> guard;
    if (!bypass) {
        auto executor = co_await asio::this_coro::executor;
        auto lock = profile_lock(uuid, executor);
        guard.emplace(lock);
        if (!co_await lock->lock())
            co_return std::unexpected(MinecraftError(korvel_common::operation_abandoned()));
        guard->held();

        auto cached = co_await read_cached_profile(uuid);
        if (cached) {
            if (cached_profile_is_fresh(*cached, m_options.now()))
                co_return std::move(cached->view);
            auto fetched = co_await fetch_remote_profile_view(*http, uuid, token);
            if (fetched) {
                co_await write_cached_profile(uuid, *fetched);
                co_return std::move(*fetched);
            }
            KORVEL_WARN(TARGET, fmt::format("serving stale cached profile for {}: {}", uuid, fetched.error().display()));
            co_return std::move(cached->view);
        }
    }
    auto fetched = co_await fetch_remote_profile_view(*http, uuid, token);
    if (fetched) {
        if (!bypass)
            co_await write_cached_profile(uuid, *fetched);
        co_return std::move(*fetched);
    }
    if (auto cached = co_await read_cached_profile(uuid)) {
        KORVEL_WARN(TARGET, fmt::format("using cached player profile for {}: {}", uuid, fetched.error().display()));
        co_return std::move(cached->view);
    }
    co_return std::unexpected(std::move(fetched).error());
}

} // namespace korvel_mc::profile
