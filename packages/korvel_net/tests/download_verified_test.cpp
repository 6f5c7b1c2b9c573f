#include "korvel_net/download/verified.hpp"

#include "download_support.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <httplib.h>

namespace korvel_net::download {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using korvel_testing::read_text;
using korvel_testing::write_text;

class VerifiedDownload : public korvel_testing::RuntimeTest {
protected:
    NetResult<void> download(DownloadRequest request)
    {
        return run(download_verified(service, bus, std::move(request)));
    }
    DownloadRequest request_for(std::string const& path, std::string const& name, std::optional<Checksum> expected,
                                std::uint64_t expected_size = 0)
    {
        DownloadRequest request;
        request.url = server.url(path);
        request.dest = dir / name;
        request.expected = std::move(expected);
        request.expected_size = expected_size;
        return request;
    }
    std::size_t warnings(korvel_testing::LogCapture const& log) const
    {
        auto const lines = log.lines();
        return static_cast<std::size_t>(std::ranges::count_if(
            lines, [](std::string const& line) { return line.find("download failed, retrying: ") != std::string::npos; }));
    }

    FakeServer server;
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>(100);
    service::HttpService service = make_download_service(clock);
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    korvel_testing::TempDir dir;
};

TEST_F(VerifiedDownload, WritesTheCheckedFileIntoNewFoldersAndLeavesNoScratchBehind)
{
    std::string const body = payload(5000);
    server.serve("/a.bin", body);
    auto request = request_for("/a.bin", "sub/deeper/a.bin", Checksum::sha1(sha1_of(body)));
    auto result = download(std::move(request));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dir / "sub/deeper/a.bin"), body);
    EXPECT_EQ(names_in(dir / "sub/deeper"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(server.count("/a.bin"), 1u);
}

TEST_F(VerifiedDownload, ADestinationIsReplacedOnSuccessAndUntouchedByAFailure)
{
    std::string const body = payload(3000);
    server.serve("/a.bin", body);
    write_text(dir / "a.bin", "old");

    auto wrong = request_for("/a.bin", "a.bin", Checksum::sha1(std::string(40, '0')));
    ASSERT_FALSE(download(std::move(wrong)).has_value());
    EXPECT_EQ(read_text(dir / "a.bin"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.bin"});

    auto right = request_for("/a.bin", "a.bin", Checksum::sha1(sha1_of(body)));
    ASSERT_TRUE(download(std::move(right)).has_value());
    EXPECT_EQ(read_text(dir / "a.bin"), body);
}

TEST_F(VerifiedDownload, EachFailureKindCarriesItsTextAndTransferFailuresAreRetried)
{
    std::string const body = payload(10);
    std::string const sha1 = sha1_of(body);
    std::string const sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    server.serve("/ten", body);
    server.get("/missing", respond(404));
    server.get("/broken", respond(500, "  boom \n page "));
    server.get("/eight", respond(200, payload(8)));

    struct Case {
        char const* name;
        std::string path;
        std::optional<Checksum> expected;
        std::uint64_t expected_size;
        // "{url}" and "{dest}" are filled in.
        std::string text;
        std::size_t requests;
        std::size_t warnings;
    };
    std::string const zeros(40, '0');
    Case const cases[] = {
        {"status outside 2xx is retried like a transfer failure", "/missing", std::nullopt, 0,
         "HTTP 404 from {url}: <empty body>", 3, 2},
        // the service itself repeats a 5xx six times before handing it over
        {"status 500 shows the body excerpt", "/broken", std::nullopt, 0, "HTTP 500 from {url}: boom page", 21, 2},
        {"digest that never matches", "/ten", Checksum::sha1(zeros), 0,
         "{dest} has SHA-1 " + sha1 + ", expected SHA-1 " + zeros, 3, 2},
        {"SHA-256 mismatch still says SHA-1", "/ten", Checksum::sha256(sha256), 0,
         "{dest} has SHA-1 ", 3, 2},
        {"shorter than the expected size", "/eight", std::nullopt, 10, "{dest} ended after 8 of 10 bytes", 3, 2},
        {"longer than the expected size", "/ten", std::nullopt, 5, "{dest} ended after 10 of 5 bytes", 3, 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("korvel_net::download=warn");
        std::size_t const before = server.count(c.path);
        auto request = request_for(c.path, "out.bin", c.expected, c.expected_size);
        std::string const url = request.url;
        std::string const dest = korvel_common::paths::display(request.dest);
        auto result = download(std::move(request));
        ASSERT_FALSE(result.has_value());
        std::string text = c.text;
        if (auto at = text.find("{url}"); at != std::string::npos)
            text.replace(at, 5, url);
        if (auto at = text.find("{dest}"); at != std::string::npos)
            text.replace(at, 6, dest);
        if (c.expected && c.expected->algorithm() == ChecksumAlgorithm::Sha256) {
            // 64 computed digits, then the expected part in the SHA-256 form.
            auto const shown = result.error().display();
            EXPECT_TRUE(shown.starts_with(text)) << shown;
            EXPECT_TRUE(shown.ends_with(", expected SHA-256 " + sha256)) << shown;
            EXPECT_EQ(shown.size(), text.size() + 64 + std::string(", expected SHA-256 ").size() + 64);
        } else {
            EXPECT_EQ(result.error().display(), text);
        }
        EXPECT_EQ(server.count(c.path) - before, c.requests);
        EXPECT_EQ(warnings(log), c.warnings);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

TEST_F(VerifiedDownload, AUrlThatDoesNotParseFailsAtOnceWithoutAWarningOrPause)
{
    korvel_testing::LogCapture log("korvel_net::download=warn");
    DownloadRequest request;
    request.url = "http://[not a host/x";
    request.dest = dir / "x";
    auto result = download(std::move(request));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::UrlParseError>());
    EXPECT_EQ(warnings(log), 0u);
    EXPECT_TRUE(clock->sleeps().empty());
}

TEST_F(VerifiedDownload, RetriesPauseThreeHundredThenSixHundredMillisecondsAndWarnWithTheAttempt)
{
    server.serve("/a", "abc");
    korvel_testing::LogCapture log("korvel_net::download=warn");
    auto request = request_for("/a", "a", Checksum::sha1(std::string(40, 'f')));
    ASSERT_FALSE(download(std::move(request)).has_value());
    EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::milliseconds>{300ms, 600ms}));
    auto const lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("attempt=1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("attempt=2"), std::string::npos) << lines[1];
    EXPECT_NE(lines[0].find("url=" + server.url("/a")), std::string::npos) << lines[0];
}

TEST_F(VerifiedDownload, ATransportFailureIsRetriedOnceAndThenSucceeds)
{
    std::string const body = payload(2000);
    server.get("/flaky", sequence({[&](RecordedRequest const&, Reply& reply) { reply.cut_short(body.substr(0, 700), 2000); },
                                   respond(200, body, "application/octet-stream")}));
    korvel_testing::LogCapture log("korvel_net::download=warn");
    auto request = request_for("/flaky", "f.bin", Checksum::sha1(sha1_of(body)));
    auto result = download(std::move(request));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dir / "f.bin"), body);
    EXPECT_EQ(warnings(log), 1u);
    EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::milliseconds>{300ms});
}

TEST_F(VerifiedDownload, WhatDecidesAcceptanceWithoutAndWithADigest)
{
    std::string const body = payload(1500);
    server.serve("/sized", body);
    server.get("/chunked", [&](RecordedRequest const&, Reply& reply) {
        reply.chunked({body.substr(0, 500), body.substr(500)});
    });
    server.get("/longer", [&](RecordedRequest const&, Reply& reply) { reply.longer_than_declared(body, 1000); });

    struct Case {
        char const* name;
        std::string path;
        std::optional<Checksum> expected;
        std::uint64_t expected_size;
        std::string landed;
    };
    Case const cases[] = {
        {"a matching digest skips the size comparison", "/sized", Checksum::sha1(sha1_of(body)), 999, body},
        {"no length and no expectations: accepted as it came", "/chunked", std::nullopt, 0, body},
        {"a body longer than declared is cut at the declared length", "/longer",
         Checksum::sha1(sha1_of(body.substr(0, 1000))), 0, body.substr(0, 1000)},
        {"no digest: the declared length decides", "/sized", std::nullopt, 0, body},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = request_for(c.path, "out.bin", c.expected, c.expected_size);
        auto result = download(std::move(request));
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(read_text(dir / "out.bin"), c.landed);
    }
}

TEST_F(VerifiedDownload, RetryAfterOfTheServiceIsWaitedOnTheClock)
{
    std::string const body = payload(100);
    server.get("/busy", sequence({respond_retry_after(503, "7"), respond(200, body, "application/octet-stream")}));
    auto request = request_for("/busy", "b.bin", Checksum::sha1(sha1_of(body)));
    ASSERT_TRUE(download(std::move(request)).has_value());
    EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::milliseconds>{7000ms});
    EXPECT_EQ(server.count("/busy"), 2u);
}

TEST_F(VerifiedDownload, AStreamStillArrivingAtItsDeadlineUnderTheFloorTimesOut)
{
    // Ten bytes, then a pause far longer than the deadline in clock time. The
    // clock runs only 10,000 times faster than real time so that the first ten
    // bytes arrive well inside the deadline on a busy machine (60 ms real).
    clock = std::make_shared<FastClock>(10'000);
    service = make_download_service(clock);
    server.get("/slow", [](RecordedRequest const&, Reply& reply) {
        FakeServer const* fake = &reply.server();
        reply.raw().set_chunked_content_provider("application/octet-stream",
                                                 [fake](std::size_t offset, httplib::DataSink& sink) {
                                                     if (offset > 0 && !fake->pause(200ms))
                                                         return false;
                                                     if (offset >= 20) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     return sink.write("0123456789", 10);
                                                 });
    });
    auto request = request_for("/slow", "s.bin", std::nullopt);
    std::string const url = request.url;
    auto result = download(std::move(request));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), url + " (timed out) ended after 10 of 0 bytes");
    EXPECT_EQ(server.count("/slow"), 3u);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(VerifiedDownload, ProgressGoesToTheHandleWithStagesPerAttempt)
{
    std::string const body = payload(4000);
    server.serve("/p", body);
    auto handle = std::make_shared<RecordingHandle>();
    auto request = request_for("/p", "p.bin", Checksum::sha1(sha1_of(body)));
    request.progress.emplace();
    request.progress->handle = handle;
    request.progress->label = "ignored while a handle is present";
    ASSERT_TRUE(download(std::move(request)).has_value());
    EXPECT_EQ(handle->stages(), (std::vector<std::uint8_t>{STAGE_TRANSFER, STAGE_VERIFY}));
    auto const reports = handle->reports();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().done, 0u);
    EXPECT_EQ(reports.front().total, 4000u);
    EXPECT_EQ(reports.back().done, 4000u);
    EXPECT_TRUE(bus->events().empty());
    EXPECT_FALSE(handle->finished());
}

TEST_F(VerifiedDownload, ALabelledRecordReportsEveryAttemptUnderOneTaskId)
{
    std::string const body = payload(300);
    server.serve("/l", body);
    auto request = request_for("/l", "l.bin", Checksum::sha1(std::string(40, 'e')));
    request.progress.emplace();
    request.progress->label = "Installing";
    request.progress->done_label = "Installed";
    ASSERT_FALSE(download(std::move(request)).has_value());
    auto const events = bus->events();
    // Per attempt: the opening report (0 of 300) and the whole body.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].task_id, events[0].task_id);
        EXPECT_EQ(events[i].total, 300u);
        EXPECT_EQ(events[i].done, i % 2 == 0 ? 0u : 300u);
        EXPECT_EQ(events[i].label, i % 2 == 0 ? "Installing" : "Installed");
    }
}

TEST_F(VerifiedDownload, AFolderThatCannotBeCreatedFailsBeforeAnyRequest)
{
    write_text(dir / "file", "not a folder");
    std::string const body = payload(10);
    server.serve("/x", body);
    auto request = request_for("/x", "file/inner/x.bin", std::nullopt);
    auto result = download(std::move(request));
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<NetError::IOError>()) << result.error().debug();
    EXPECT_TRUE(result.error().display().starts_with("IO Error: ")) << result.error().display();
    EXPECT_EQ(server.count("/x"), 0u);
}

} // namespace
} // namespace korvel_net::download
