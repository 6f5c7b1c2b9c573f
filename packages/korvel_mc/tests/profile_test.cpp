#include "korvel_mc/profile/helpers.hpp"
#include "korvel_mc/profile/service.hpp"

#include "fakes.hpp"

#include <korvel_common/join.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

using namespace korvel_mc;
using namespace korvel_mc::profile;
using korvel_mc::testing::FakeHttp;
using korvel_testing::read_text;
using korvel_testing::write_text;
using quorvane::UtcDateTime;

namespace {

constexpr char const* UUID = "0123456789abcdef0123456789abcdef";
constexpr char const* SESSION_URL = "https://sessionserver.mojang.com/session/minecraft/profile/0123456789abcdef0123456789abcdef";
constexpr char const* SERVICES_URL = "https://api.minecraftservices.com/minecraft/profile";

std::string base64(std::string_view text)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        auto n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8)
               | static_cast<unsigned char>(text[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += ALPHABET[(n >> s) & 63];
    }
    if (text.size() - i == 1) {
        auto n = static_cast<unsigned char>(text[i]) << 16;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += "==";
    } else if (text.size() - i == 2) {
        auto n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string session_reply(std::string_view properties)
{
    return fmt::format(R"({{"id":"{}","name":"Steve","properties":{}}})", UUID, properties);
}

std::string textures_property(std::string_view textures_json)
{
    return fmt::format(R"([{{"name":"textures","value":"{}"}}])", base64(textures_json));
}

UtcDateTime at(int hour, int minute, int second, std::uint32_t nanos = 0)
{
    return UtcDateTime::from_civil(2024, 5, 1, static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                   static_cast<unsigned>(second), nanos);
}

} // namespace

TEST(ProfileDocuments, CachedProfileWrittenForm)
{
    struct Case {
        std::uint32_t nanos;
        char const* stamp;
    };
    Case const cases[] = {{0, "2024-05-01T10:00:00Z"},
                          {250'000'000, "2024-05-01T10:00:00.250Z"},
                          {1'000, "2024-05-01T10:00:00.000001Z"},
                          {1, "2024-05-01T10:00:00.000000001Z"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.stamp);
        CachedProfile cached{at(10, 0, 0, c.nanos), PlayerProfileView{UUID, "Steve", false, std::nullopt, std::nullopt, {}, {}}};
        auto text = encode_cached_profile(cached);
        EXPECT_EQ(text, fmt::format(R"({{"fetched_at":"{}","view":{{"uuid":"{}","username":"Steve","is_slim":false,"skin_url":null,"cape_url":null,"skins":[],"capes":[]}}}})",
                                    c.stamp, UUID));
        EXPECT_EQ(decode_cached_profile(text), cached);
    }
}

TEST(ProfileDocuments, ReadingRules)
{
    auto slim = decode_full_profile(R"({"id":"i","name":"Alex","skins":[{"id":"s","state":"ACTIVE","url":"u","variant":"SLIM"}],"capes":[]})");
    ASSERT_TRUE(slim);
    EXPECT_EQ(slim->username, "Alex");
    EXPECT_EQ(slim->skins[0].variant, SkinVariant::Slim);
    auto both = decode_full_profile(R"({"id":"i","name":"A","username":"B","skins":[],"capes":[]})");
    ASSERT_FALSE(both);
    EXPECT_NE(both.error().message.find("duplicate field `username`"), std::string::npos);
    EXPECT_FALSE(decode_full_profile(R"({"id":"i","name":"A","skins":[{"id":"s","state":"a","url":"u","variant":"Slim"}],"capes":[]})"));
    auto no_urls = decode_profile_view(R"({"uuid":"u","username":"n","is_slim":false,"skins":[],"capes":[]})");
    ASSERT_TRUE(no_urls);
    EXPECT_FALSE(no_urls->skin_url);
    EXPECT_FALSE(decode_profile_view(R"({"uuid":"u","username":"n","is_slim":false,"capes":[]})"));
}

TEST(ProfileHelpers, PlayerKeysAndCacheFiles)
{
    struct Case {
        char const* uuid;
        char const* key;
        bool valid;
    };
    Case const cases[] = {
        {" 0123456789abcdef0123456789abcdef\t", "0123456789abcdef0123456789abcdef", true},
        {"-01234567-89ab-cdef-0123-456789abcdef-", "01234567-89ab-cdef-0123-456789abcdef", true},
        {"\u00a0ABCDEF0123456789abcdef0123456789", "ABCDEF0123456789abcdef0123456789", true},
        {"../../admin", "../../admin", false},
        {"0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdeg", false},
        {"01234567-89ab-cdef-0123456789abcdef", "01234567-89ab-cdef-0123456789abcdef", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.uuid);
        EXPECT_EQ(normalize_uuid(c.uuid), c.key);
        EXPECT_EQ(is_valid_uuid(normalize_uuid(c.uuid)), c.valid);
    }
    // SHA-1 of the key's bytes.
    EXPECT_EQ(profile_cache_path("/p", " abc "), std::filesystem::path("/p/a9993e364706816aba3e25717850c26c9cd0d89d.json"));
    EXPECT_NE(profile_cache_path("/p", "01234567-89ab-cdef-0123-456789abcdef"),
              profile_cache_path("/p", "0123456789abcdef0123456789abcdef"));
}

TEST(ProfileHelpers, FreshnessBoundaryIsSixHours)
{
    CachedProfile cached{at(10, 0, 0), {}};
    EXPECT_TRUE(cached_profile_is_fresh(cached, at(15, 59, 59)));
    EXPECT_TRUE(cached_profile_is_fresh(cached, at(15, 59, 59, 999'999'999)));
    EXPECT_FALSE(cached_profile_is_fresh(cached, at(16, 0, 0)));
    EXPECT_TRUE(cached_profile_is_fresh(cached, at(9, 0, 0))); // fetched in the future
}

TEST(ProfileHelpers, ActiveSkinAndCapeMakeTheViewAndTextureAddressesAreSecured)
{
    auto profile = decode_full_profile(
        R"({"id":"i","username":"A","skins":[{"id":"1","state":"inactive","url":"http://textures.minecraft.net/1","variant":"classic"},)"
        R"({"id":"2","state":"ACTIVE","url":"http://textures.minecraft.net/2","variant":"slim"},{"id":"3","state":"active","url":"u3","variant":"classic"}],)"
        R"("capes":[{"id":"c","state":"active ","url":"http://other.host/c","alias":"x"}]})");
    ASSERT_TRUE(profile);
    auto view = view_from_full_profile(secure_profile_texture_urls(*profile, "textures.minecraft.net"));
    EXPECT_EQ(view.skin_url, "https://textures.minecraft.net/2");
    EXPECT_TRUE(view.is_slim);
    EXPECT_FALSE(view.cape_url); // "active " with a trailing space is not active
    EXPECT_EQ(view.skins.size(), 3u);
    EXPECT_EQ(view.skins[0].url, "https://textures.minecraft.net/1");
    EXPECT_EQ(view.capes[0].url, "http://other.host/c");
    EXPECT_EQ(secure_texture_url("http://t.net/a http://t.net/b", "t.net"), "https://t.net/a https://t.net/b");
    EXPECT_EQ(bearer_authorization(""), (std::pair<std::string, std::string>{"Authorization", "Bearer "}));
}

class ProfileFetchTest : public korvel_testing::RuntimeTest {
public:
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
};

TEST_F(ProfileFetchTest, SessionServerRepliesMakeViewsOrFailWithTheirTexts)
{
    struct Case {
        char const* name;
        std::uint16_t status;
        std::string body;
        std::string outcome; // the error's display text, or "skin-url|is_slim" on success
    };
    Case const cases[] = {
        {"slim skin on http", 200,
         session_reply(textures_property(R"({"textures":{"SKIN":{"url":"http://textures.minecraft.net/s","metadata":{"model":"slim"}}}})")),
         "https://textures.minecraft.net/s|true"},
        {"empty textures", 200, session_reply(textures_property(R"({"textures":{}})")), "none|false"},
        {"model in capitals", 200,
         session_reply(textures_property(R"({"textures":{"SKIN":{"url":"u","metadata":{"model":"SLIM"}}}})")), "u|false"},
        {"no properties", 200, session_reply("[]"), "minecraft: no textures in player profile"},
        {"capitalised property", 200,
         session_reply(R"([{"name":"Textures","value":"e30="}])"), "minecraft: no textures in player profile"},
        {"padding missing", 200, session_reply(R"([{"name":"textures","value":"e30"}])"),
         "minecraft: failed to decode profile texture property"},
        {"line break", 200, session_reply(R"([{"name":"textures","value":"e30=\ne30="}])"),
         "minecraft: failed to decode profile texture property"},
        {"metadata null", 200,
         session_reply(textures_property(R"({"textures":{"SKIN":{"url":"u","metadata":null}}})")),
         "failed to parse metadata: "},
        {"not found", 404, "nope", fmt::format("HTTP 404 from {}: nope", SESSION_URL)},
        {"empty 204", 204, "", fmt::format("Failed to parse korvel_mc::profile::Response from {} (HTTP 204): ", SESSION_URL)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        http->reply(SESSION_URL, c.status, c.body);
        auto view = run(fetch_remote_profile_view(*http, fmt::format(" {}-", UUID), std::string()));
        if (view) {
            EXPECT_EQ(fmt::format("{}|{}", view->skin_url.value_or("none"), view->is_slim), c.outcome);
            EXPECT_EQ(view->uuid, UUID);
            EXPECT_TRUE(view->skins.empty());
        } else {
            EXPECT_TRUE(view.error().display().starts_with(c.outcome)) << view.error().display();
        }
    }
    http->reply(SESSION_URL, 204, "");
    auto empty = run(fetch_player_profile(*http, UUID));
    EXPECT_TRUE(empty.error().display().ends_with("; body starts: <empty body>"));
}

TEST_F(ProfileFetchTest, TokenGoesToGameServicesAndMalformedUuidsNeverReachAnAddress)
{
    http->reply(SERVICES_URL, 200,
                R"({"id":"other","name":"Alex","skins":[{"id":"s","state":"ACTIVE","url":"http://textures.minecraft.net/x","variant":"SLIM"}],"capes":[]})");
    auto view = run(fetch_remote_profile_view(*http, "ignored", std::string("  ")));
    ASSERT_TRUE(view) << view.error().display();
    EXPECT_EQ(view->uuid, "other");
    EXPECT_EQ(view->skin_url, "https://textures.minecraft.net/x");
    EXPECT_EQ(http->request_headers().back(), (http::Headers{{"Authorization", "Bearer   "}}));

    auto bad_token = run(fetch_remote_profile_view(*http, UUID, std::string("a\nb")));
    ASSERT_FALSE(bad_token);
    EXPECT_EQ(bad_token.error().display(), "Invalid HTTP header value: failed to parse header value");

    auto climbing = run(fetch_remote_profile_view(*http, "../../x", std::nullopt));
    ASSERT_FALSE(climbing);
    EXPECT_EQ(climbing.error().display(), "minecraft: invalid player uuid");
    EXPECT_EQ(http->requests().size(), 1u);
}

class ProfileServiceTest : public korvel_testing::RuntimeTest {
public:
    ProfileServiceTest()
        : service(ProfileService::Options{
              .profiles_dir = [this]() -> std::optional<std::filesystem::path> { return profiles; },
              .now = [this] { return now; },
          })
    {
        profiles = dir / "profiles";
    }

    std::filesystem::path cache_file() const { return profile_cache_path(profiles, UUID); }
    void cache(UtcDateTime fetched_at, std::string username)
    {
        write_text(cache_file(), encode_cached_profile(CachedProfile{fetched_at, PlayerProfileView{UUID, std::move(username), false, std::nullopt, std::nullopt, {}, {}}}));
    }
    void serve(std::string name)
    {
        http->reply(SESSION_URL, 200,
                    fmt::format(R"({{"id":"{}","name":"{}","properties":{}}})", UUID, name, textures_property(R"({"textures":{}})")));
    }
    McResult<PlayerProfileView> view(std::optional<std::string> token = std::nullopt)
    {
        return run(service.fetch_player_profile_view(http, UUID, std::move(token)));
    }

    korvel_testing::TempDir dir;
    std::filesystem::path profiles;
    UtcDateTime now = at(16, 0, 0);
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    ProfileService service;
};

TEST_F(ProfileServiceTest, CacheAgeDecidesBetweenCopyAndFetch)
{
    struct Case {
        char const* name;
        std::optional<UtcDateTime> cached_at;
        bool network_up;
        char const* username;
        std::size_t requests;
        char const* warning;
    };
    Case const cases[] = {
        {"fresh copy", at(10, 0, 1), true, "cached", 0, ""},
        {"six hours old", at(10, 0, 0), true, "fetched", 1, ""},
        {"stale and offline", at(10, 0, 0), false, "cached", 1, "serving stale cached profile for "},
        {"no copy and offline", std::nullopt, false, "", 1, ""},
        {"no copy", std::nullopt, true, "fetched", 1, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(profiles);
        http->clear_requests();
        if (c.cached_at)
            cache(*c.cached_at, "cached");
        if (c.network_up)
            serve("fetched");
        else
            http->reply(SESSION_URL, 503, "down");
        korvel_testing::LogCapture logs("warn");
        auto result = view();
        if (std::string_view(c.username).empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().display(), fmt::format("HTTP 503 from {}: down", SESSION_URL));
        } else {
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(result->username, c.username);
        }
        EXPECT_EQ(http->requests().size(), c.requests);
        if (*c.warning) {
            EXPECT_TRUE(logs.contains(c.warning));
        }
        if (c.network_up && c.requests > 0) {
            EXPECT_EQ(decode_cached_profile(read_text(cache_file()))->fetched_at, now);
        }
    }
}

TEST_F(ProfileServiceTest, BareViewFileIsNeverFreshButServesWhenOffline)
{
    write_text(cache_file(), R"({"uuid":"stored","username":"bare","is_slim":false,"skins":[],"capes":[]})");
    http->reply(SESSION_URL, 500, "");
    korvel_testing::LogCapture logs("warn");
    auto result = view();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->uuid, "stored"); // served as stored, not compared with the request
    EXPECT_TRUE(logs.contains("serving stale cached profile for"));
    serve("fetched");
    EXPECT_EQ(view()->username, "fetched");
    EXPECT_TRUE(decode_cached_profile(read_text(cache_file())));
}

TEST_F(ProfileServiceTest, TokenCallsSkipTheCacheButFallBackToIt)
{
    cache(at(15, 0, 0), "cached");
    http->reply(SERVICES_URL, 200, R"({"id":"i","username":"Alex","skins":[],"capes":[]})");
    auto before = read_text(cache_file());
    EXPECT_EQ(view(std::string("token"))->username, "Alex");
    EXPECT_EQ(read_text(cache_file()), before);
    EXPECT_EQ(service.lock_count(), 0u);

    http->reply(SERVICES_URL, 401, "");
    korvel_testing::LogCapture logs("warn");
    EXPECT_EQ(view(std::string("token"))->username, "cached");
    EXPECT_TRUE(logs.contains("using cached player profile for 0123456789abcdef0123456789abcdef: HTTP 401"));
    EXPECT_EQ(view(std::string(""))->username, "cached"); // an empty token is no token: the fresh copy
}

TEST_F(ProfileServiceTest, SimultaneousCallsForOnePlayerMakeOneRequest)
{
    using namespace boost::asio::experimental::awaitable_operators;
    serve("fetched");
    auto both = [this]() -> korvel_common::Task<void> {
        auto first = service.fetch_player_profile_view(http, UUID, std::nullopt);
        auto second = service.fetch_player_profile_view(http, fmt::format(" {} ", UUID), std::nullopt);
        auto [a, b] = co_await korvel_common::on_strand(std::move(first) && std::move(second));
        EXPECT_TRUE(a && b);
    };
    run(both());
    EXPECT_EQ(http->requests().size(), 1u);
    // Both calls have returned: the next request prunes their entry.
    auto executor = runtime.executor();
    auto lock = service.profile_lock("someone-else", executor);
    EXPECT_EQ(service.lock_count(), 1u);
    EXPECT_EQ(service.profile_lock("someone-else", executor), lock);
}

TEST_F(ProfileServiceTest, UnwritableCacheStillReturnsTheFetchedView)
{
    write_text(profiles, "a file where the folder should be");
    serve("fetched");
    korvel_testing::LogCapture logs("warn");
    EXPECT_EQ(view()->username, "fetched");
    EXPECT_TRUE(logs.contains("failed to cache player profile for 0123456789abcdef0123456789abcdef: "));
    EXPECT_EQ(view()->username, "fetched");
    EXPECT_EQ(http->requests().size(), 2u);
}
