#include "korvel_net/cache/response_cache.hpp"

#include "korvel_net/service/consent.hpp"
#include "support.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <filesystem>

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using cache::EtagPolicy;
using korvel_testing::read_text;
using korvel_testing::write_text;

constexpr std::string_view DOCUMENT = R"({"versions":[{"id":"1.8.9"}]})";

class ResponseCache : public korvel_testing::RuntimeTest {
protected:
    void TearDown() override { service::set_consent_declined(false); }

    NetResult<cache::CachedFetch> fetch(std::string const& path, EtagPolicy policy = EtagPolicy::CommitNow,
                                        std::optional<std::uint64_t> limit = std::nullopt)
    {
        return run(cache::fetch_cached(service, server.url(path), cache_file, policy, limit));
    }
    std::string body_of(cache::CachedFetch const& fetched) const { return text_of(fetched.body.value()); }
    std::optional<std::string> sent_tag(std::string const& path) const
    {
        return server.requests_to(path).back().header("if-none-match");
    }

    korvel_testing::TempDir dir;
    std::filesystem::path cache_file = dir / "metadata/caches/versions.json";
    std::filesystem::path side_file = dir / "metadata/caches/versions.json.etag";
    FakeServer server;
    ServiceSetup setup;
    service::HttpService service = make_service(setup);
};

TEST(EtagPath, AppendsToTheWholeFileName)
{
    EXPECT_EQ(cache::etag_path("/d/versions.json"), std::filesystem::path("/d/versions.json.etag"));
    EXPECT_EQ(cache::etag_path("/d/images/ab12.source"), std::filesystem::path("/d/images/ab12.source.etag"));
}

TEST_F(ResponseCache, FreshAnswerWritesTheBodyAndItsTagExactly)
{
    server.serve_with_etag("/doc", std::string(DOCUMENT), R"(W/"v1-abc")");
    auto fetched = fetch("/doc");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().display();
    EXPECT_TRUE(fetched->from_network);
    EXPECT_FALSE(fetched->etag.has_value());
    EXPECT_EQ(body_of(*fetched), DOCUMENT);
    EXPECT_EQ(read_text(cache_file), DOCUMENT);
    EXPECT_EQ(read_text(side_file), R"(W/"v1-abc")");
    EXPECT_FALSE(sent_tag("/doc").has_value());

    // The next fetch revalidates with that tag and gets the copy from disk.
    korvel_testing::LogCapture log("debug");
    auto again = fetch("/doc");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(sent_tag("/doc"), R"(W/"v1-abc")");
    EXPECT_FALSE(again->from_network);
    EXPECT_EQ(body_of(*again), DOCUMENT);
    EXPECT_TRUE(log.contains("korvel_net::cache: cache hit (304)"));
}

TEST_F(ResponseCache, DeferredTagGoesToTheCallerUntilItCommits)
{
    server.serve_with_etag("/doc", std::string(DOCUMENT), "\"v2\"");
    auto fetched = fetch("/doc", EtagPolicy::Defer);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->etag, "\"v2\"");
    EXPECT_FALSE(std::filesystem::exists(side_file));
    run(cache::write_cache_file(cache_file, *fetched->etag));
    EXPECT_EQ(read_text(side_file), "\"v2\"");
}

TEST_F(ResponseCache, DamagedSideFilesAreIgnoredSilently)
{
    server.serve_with_etag("/doc", std::string(DOCUMENT), "\"v3\"");
    struct Case {
        char const* name;
        std::string side;
    } const cases[] = {
        {"tag followed by a line feed", "\"v3\"\n"},
        {"empty side file", ""},
        {"not UTF-8", "\"v\xFF\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(side_file, c.side);
        korvel_testing::LogCapture log("trace");
        auto fetched = fetch("/doc", EtagPolicy::Defer);
        ASSERT_TRUE(fetched.has_value());
        EXPECT_FALSE(sent_tag("/doc").has_value());
        EXPECT_TRUE(fetched->from_network);
        EXPECT_FALSE(log.contains("korvel_net::cache: "));
    }
}

TEST_F(ResponseCache, NotModifiedWithoutACacheFileGivesNoBody)
{
    server.serve_with_etag("/doc", std::string(DOCUMENT), "\"v4\"");
    write_text(side_file, "\"v4\"");
    korvel_testing::LogCapture log("debug");
    auto fetched = fetch("/doc");
    ASSERT_TRUE(fetched.has_value());
    EXPECT_FALSE(fetched->body.has_value());
    EXPECT_FALSE(fetched->from_network);
    EXPECT_EQ(server.count("/doc"), 1u);
    EXPECT_TRUE(log.contains("no usable cache at " + cache_file.string() +
                             ": An error occurred whilst accessing path '" + cache_file.string() +
                             "': No such file or directory (os error 2)"));
}

TEST_F(ResponseCache, AnswerWithoutAUsableTagKeepsTheOlderSideFile)
{
    write_text(side_file, "\"old\"");
    server.get("/plain", respond(200, "new body"));
    server.get("/wide", [](RecordedRequest const&, Reply& reply) { reply.header("ETag", "\"caf\xC3\xA9\"").body("wide"); });
    for (std::string path : {"/plain", "/wide"}) {
        SCOPED_TRACE(path);
        auto fetched = fetch(path, EtagPolicy::Defer);
        ASSERT_TRUE(fetched.has_value());
        EXPECT_FALSE(fetched->etag.has_value());
        EXPECT_EQ(read_text(side_file), "\"old\"");
        EXPECT_EQ(sent_tag(path), "\"old\"");
    }
    EXPECT_EQ(read_text(cache_file), "wide");
}

TEST_F(ResponseCache, EmptyFreshBodyEmptiesTheCacheFile)
{
    write_text(cache_file, "stale");
    server.get("/empty", respond(200));
    auto fetched = fetch("/empty");
    ASSERT_TRUE(fetched.has_value());
    ASSERT_TRUE(fetched->body.has_value());
    EXPECT_TRUE(fetched->body->empty());
    EXPECT_EQ(read_text(cache_file), "");
}

TEST_F(ResponseCache, EveryOtherOutcomeFallsBackToTheCopyOnDisk)
{
    write_text(cache_file, "cached copy");
    server.get("/missing", respond(404, "nope"));
    server.get("/broken", respond(500, "down"));
    struct Case {
        char const* name;
        std::string url;
        std::string logged;
    } const cases[] = {
        {"404", server.url("/missing"), "unexpected response; using cache if present status=404"},
        {"500 after the retries", server.url("/broken"), "unexpected response; using cache if present status=500"},
        {"refused connection", "http://127.0.0.1:" + std::to_string(refused_port()) + "/x",
         "fetch failed, using cache if present: error sending request for url"},
        {"terms declined", "https://meta.example.com.vellastra.net/korvel/bad-mods.json",
         "fetch failed, using cache if present: Korvel did not contact https://meta.example.com.vellastra.net/"},
    };
    service::set_consent_declined(true);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("debug");
        auto fetched = run(cache::fetch_cached(service, c.url, cache_file, EtagPolicy::CommitNow));
        ASSERT_TRUE(fetched.has_value());
        EXPECT_FALSE(fetched->from_network);
        EXPECT_EQ(body_of(*fetched), "cached copy");
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(ResponseCache, UnparsableUrlFailsWithoutARequestOrTheCache)
{
    write_text(cache_file, "cached copy");
    auto fetched = run(cache::fetch_cached(service, "not a url", cache_file, EtagPolicy::CommitNow));
    ASSERT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetched.error().is<NetError::UrlParseError>());
    EXPECT_TRUE(fetched.error().display().starts_with("Invalid URL: "));
}

TEST_F(ResponseCache, CacheFolderThatCannotBeWrittenFailsWithIOError)
{
    write_text(dir / "metadata", "a file where the folder should be");
    server.serve_with_etag("/doc", std::string(DOCUMENT), "\"v5\"");
    auto fetched = fetch("/doc");
    ASSERT_FALSE(fetched.has_value());
    EXPECT_TRUE(fetched.error().is<NetError::IOError>());
    EXPECT_TRUE(fetched.error().display().starts_with("IO Error: An error occurred whilst accessing path '" +
                                                      cache_file.string() + "': "));
}

TEST_F(ResponseCache, SideFileThatCannotBeWrittenOnlyWarns)
{
    std::filesystem::create_directories(side_file / "in-the-way");
    server.serve_with_etag("/doc", std::string(DOCUMENT), "\"v6\"");
    korvel_testing::LogCapture log("warn");
    auto fetched = fetch("/doc");
    ASSERT_TRUE(fetched.has_value());
    EXPECT_TRUE(fetched->from_network);
    EXPECT_TRUE(log.contains("korvel_net::cache: failed to write etag sidecar: "));
}

TEST_F(ResponseCache, SizeLimitIsEnforcedWhileTheBodyArrives)
{
    write_text(cache_file, "cached copy");
    server.get("/huge", [](RecordedRequest const&, Reply& reply) { reply.chunked({std::string(300'000, 'x'), std::string(900'000, 'y')}); });
    auto fetched = fetch("/huge", EtagPolicy::CommitNow, 500'000);
    ASSERT_FALSE(fetched.has_value());
    auto const* transport = fetched.error().as<NetError::TransportError>();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->error.kind(), error::ClientError::Kind::BodyTooLarge);
    EXPECT_EQ(fetched.error().display(), "error reading response body for url (" + server.url("/huge") +
                                             "): response body is larger than the limit of 500000 bytes");
    EXPECT_EQ(read_text(cache_file), "cached copy");
}

} // namespace
} // namespace korvel_net
