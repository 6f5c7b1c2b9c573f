#include "korvel_net/download/fetch.hpp"

#include "download_support.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <sys/stat.h>

namespace korvel_net::download {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using korvel_testing::write_text;

constexpr std::string_view EMPTY_SHA1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

class FileMatchesHash : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(FileMatchesHash, ComparesTheFilesSha1AsNormalisedTextOnly)
{
    std::string const content = "artifact bytes";
    write_text(dir / "a.jar", content);
    std::string upper = sha1_of(content);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string const sha1 = sha1_of(content);
    struct Case {
        char const* name;
        std::filesystem::path path;
        std::string expected;
        bool matches;
    };
    Case const cases[] = {
        {"lower case", dir / "a.jar", sha1, true},
        {"upper case", dir / "a.jar", upper, true},
        {"trailing newline", dir / "a.jar", sha1 + "\n", true},
        {"leading spaces", dir / "a.jar", "   " + sha1, true},
        {"space inside", dir / "a.jar", sha1.substr(0, 20) + " " + sha1.substr(20), false},
        {"the file's SHA-256 is not looked for", dir / "a.jar",
         "8c1a4fd8b7c1b9a1f5b6a9b6a3f8d1e6e0f3b0a2c4d6e8f0a1b3c5d7e9f1a3b5", false},
        {"missing file", dir / "missing.jar", std::string(EMPTY_SHA1), false},
        {"folder", dir.path(), std::string(EMPTY_SHA1), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("korvel_net::download=debug");
        EXPECT_EQ(run(file_matches_hash(c.path, c.expected)), c.matches);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(FileMatchesHash, AFileThatCannotBeReadAnswersNoAndLogsWhy)
{
    dir.open_to_everyone();
    write_text(dir / "locked.jar", "x");
    ::chmod((dir / "locked.jar").c_str(), 0);
    auto const path = dir / "locked.jar";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
        korvel_testing::LogCapture log("korvel_net::download=debug");
        bool const matches = runtime.block_on(file_matches_hash(path, std::string(EMPTY_SHA1)));
        for (auto const& line : log.lines())
            report(line + "\n");
        return matches ? 1 : 0;
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("could not hash " + path.string() + ": "), std::string::npos) << outcome.output;
    EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
}

class FetchVerified : public korvel_testing::RuntimeTest {
protected:
    NetResult<http::Bytes> fetch(std::string url, std::string expected, std::shared_ptr<DownloadHandle> handle = nullptr)
    {
        return run(fetch_verified(service, bus, std::move(url), std::move(expected), std::move(handle)));
    }

    FakeServer server;
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>(100);
    service::HttpService service = make_download_service(clock);
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
};

TEST_F(FetchVerified, ReturnsTheBodyWhenItsSha1MatchesAndFinishesTheHandle)
{
    std::string const body = payload(70'000);
    server.serve("/natives.zip", body);
    std::string expected = "  " + sha1_of(body) + "\n";
    std::ranges::transform(expected, expected.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto handle = std::make_shared<RecordingHandle>();
    auto result = fetch(server.url("/natives.zip"), expected, handle);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(text_of(*result), body);
    EXPECT_EQ(handle->stages(), std::vector<std::uint8_t>{STAGE_VERIFY});
    EXPECT_TRUE(handle->finished());
    ASSERT_FALSE(handle->reports().empty());
    EXPECT_EQ(handle->reports().back().done, body.size());
}

TEST_F(FetchVerified, AnErrorPageIsAStatusErrorRetriedLikeATransferFailure)
{
    server.get("/gone", respond(404, "not here"));
    auto handle = std::make_shared<RecordingHandle>();
    auto result = fetch(server.url("/gone"), std::string(EMPTY_SHA1), handle);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "HTTP 404 from " + server.url("/gone") + ": not here");
    EXPECT_EQ(server.count("/gone"), 3u);
    EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{300ms, 600ms}));
    EXPECT_FALSE(handle->finished());
}

TEST_F(FetchVerified, AMismatchShowsTheExpectedTextExactlyAsGiven)
{
    server.serve("/other", "other bytes");
    std::string const expected = " ABC \n";
    auto result = fetch(server.url("/other"), expected);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              server.url("/other") + " has SHA-1 " + sha1_of("other bytes") + ", expected " + expected);
    EXPECT_EQ(server.count("/other"), 3u);
}

TEST_F(FetchVerified, AnEmptyBodyMatchesTheDigestOfNoBytes)
{
    server.get("/empty", respond(200));
    auto result = fetch(server.url("/empty"), std::string(EMPTY_SHA1));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_TRUE(result->empty());
}

TEST_F(FetchVerified, AUrlThatDoesNotParseSendsNothing)
{
    auto result = fetch("::", std::string(EMPTY_SHA1));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::UrlParseError>());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace korvel_net::download
