#include "korvel_net/download/artifact.hpp"
#include "korvel_net/download/game_file.hpp"
#include "korvel_net/download/java_runtime.hpp"

#include "download_support.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_net::download {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using korvel_testing::read_text;
using korvel_testing::write_text;

// Records the entries a download starts; each entry records what it is told.
class RecordingStarter final : public ProgressStarter {
public:
    struct Entry {
        std::string title;
        std::uint64_t total;
        DownloadCategory kind;
        std::shared_ptr<RecordingHandle> handle;
    };
    std::shared_ptr<DownloadHandle> begin(std::string title, std::uint64_t total, DownloadCategory kind) override
    {
        auto handle = std::make_shared<RecordingHandle>();
        std::lock_guard lock(m_mutex);
        m_entries.push_back({std::move(title), std::max<std::uint64_t>(total, 1), kind, handle});
        return handle;
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

std::string upper(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class CallSites : public korvel_testing::RuntimeTest {
protected:
    FakeServer server;
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>(100);
    service::HttpService service = make_download_service(clock);
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    RecordingStarter starter;
    korvel_testing::TempDir dir;
};

TEST_F(CallSites, AGameFileGetsItsOwnEntryAndItsSha1MatchesWhateverItsCaseAndBlanks)
{
    std::string const jar = payload(20'000);
    server.serve("/client.jar", jar);
    GameFile file;
    file.title = "Client 1.8.9";
    file.url = server.url("/client.jar");
    file.dest = dir / "versions/1.8.9/1.8.9.jar";
    file.expected_size = 0;
    file.sha1 = "  " + upper(sha1_of(jar)) + " ";
    file.category = DownloadCategory::Client;
    korvel_testing::LogCapture log("korvel_mc=debug,korvel_net::download=debug");
    auto result = run(download_to_path(starter, service, bus, std::move(file)));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dir / "versions/1.8.9/1.8.9.jar"), jar);
    auto const entries = starter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "Client 1.8.9");
    EXPECT_EQ(entries[0].total, 1u);
    EXPECT_EQ(entries[0].kind, DownloadCategory::Client);
    EXPECT_EQ(entries[0].handle->reports().back().done, jar.size());
    EXPECT_TRUE(bus->events().empty());
    EXPECT_TRUE(log.contains("download_to_path{category=Client"));
}

TEST_F(CallSites, AGameFileWithAnEmptySha1FailsEveryAttempt)
{
    server.serve("/lib.jar", "library");
    GameFile file;
    file.title = "Library x";
    file.url = server.url("/lib.jar");
    file.dest = dir / "lib.jar";
    file.sha1 = "";
    auto result = run(download_to_path(starter, service, bus, std::move(file)));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::HashMismatch>());
    EXPECT_EQ(server.count("/lib.jar"), 3u);
}

TEST_F(CallSites, APresentArtifactIsOnlyMeasured)
{
    std::string const content = payload(1234);
    write_text(dir / "store/a.jar", content);
    auto handle = std::make_shared<RecordingHandle>();
    korvel_testing::LogCapture log("korvel_content=debug");
    auto size = run(ensure_artifact_file(service, bus, upper(sha1_of(content)), server.url("/a.jar"),
                                         dir / "store/a.jar", handle));
    ASSERT_TRUE(size.has_value()) << size.error().display();
    EXPECT_EQ(*size, 1234u);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(handle->reports().empty());
    EXPECT_FALSE(log.contains("downloading artifact file"));
}

TEST_F(CallSites, AnArtifactWithAnotherDigestIsFetchedAgainAndItsNewSizeReturned)
{
    std::string const content = payload(4321);
    server.serve("/a.jar", content);
    write_text(dir / "store/a.jar", "stale");
    auto handle = std::make_shared<RecordingHandle>();
    korvel_testing::LogCapture log("korvel_content=debug");
    auto size = run(ensure_artifact_file(service, bus, upper(sha1_of(content)), server.url("/a.jar"),
                                         dir / "store/a.jar", handle));
    ASSERT_TRUE(size.has_value()) << size.error().display();
    EXPECT_EQ(*size, 4321u);
    EXPECT_EQ(read_text(dir / "store/a.jar"), content);
    EXPECT_FALSE(handle->reports().empty());
    EXPECT_TRUE(log.contains("downloading artifact file"));
}

TEST_F(CallSites, AnArtifactThatKeepsFailingCarriesTheLastDownloadError)
{
    server.serve("/a.jar", "not it");
    auto size = run(ensure_artifact_file(service, bus, std::string(40, '1'), server.url("/a.jar"), dir / "a.jar",
                                         nullptr));
    ASSERT_FALSE(size.has_value());
    ASSERT_NE(size.error().request(), nullptr);
    EXPECT_TRUE(size.error().request()->is<NetError::HashMismatch>());
    EXPECT_EQ(size.error().display(), size.error().request()->display());
    EXPECT_EQ(server.count("/a.jar"), 3u);
}

TEST_F(CallSites, ARuntimeArchiveWithAChecksumGoesToTheJavaFolderUnderAChildEntry)
{
    std::string const archive = payload(50'000);
    server.serve("/zulu.zip", archive);
    JavaArchive package;
    package.download_url = server.url("/zulu.zip");
    package.name = "../zulu8.zip";
    package.java_version = {8, 0, 402};
    package.vendor = "Zulu";
    package.size = archive.size();
    // The vendor's SHA-256 of the archive.
    package.checksum = Checksum::sha256("b4e0c9e1f0d8d5e1c8e5d37bd23f77ef1b8a9aa6b5e0f32b2dbfb8c3a2d4f0e1");
    auto failed = run(download_java_archive(service, bus, dir / "java", package, &starter));
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().request(), nullptr);
    EXPECT_TRUE(failed.error().display().ends_with(", expected SHA-256 " + package.checksum->hex()));

    RunningDigest digest = RunningDigest::create(ChecksumAlgorithm::Sha256);
    digest.update(std::span(reinterpret_cast<std::uint8_t const*>(archive.data()), archive.size()));
    package.checksum = Checksum::sha256(digest.finish_hex());
    auto placed = run(download_java_archive(service, bus, dir / "java", package, &starter));
    ASSERT_TRUE(placed.has_value()) << placed.error().display();
    EXPECT_EQ(*placed, dir / "java" / "zulu8.zip");
    EXPECT_EQ(read_text(*placed), archive);
    auto const entries = starter.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].title, "Zulu 8");
    EXPECT_EQ(entries[1].total, archive.size());
    EXPECT_EQ(entries[1].kind, DownloadCategory::Java);
    EXPECT_EQ(entries[1].handle->stages().back(), STAGE_UNPACK);
}

TEST_F(CallSites, ARuntimeArchiveWithoutAUsableChecksumIsRefusedBeforeAnyRequest)
{
    server.serve("/jdk.tar.gz", "jdk");
    JavaArchive package;
    package.download_url = server.url("/jdk.tar.gz");
    package.name = "jdk.tar.gz";
    package.vendor = "Temurin";
    struct Case {
        char const* name;
        std::optional<Checksum> checksum;
    };
    Case const cases[] = {
        {"no checksum", std::nullopt},
        {"malformed checksum", Checksum::sha1("not hex at all")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        package.checksum = c.checksum;
        korvel_testing::LogCapture log("korvel_java=warn");
        auto result = run(download_java_archive(service, bus, dir / "java", package, nullptr));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), "Temurin 0 was not installed: the vendor published no usable checksum");
        EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "java" / "jdk.tar.gz"));
}

TEST_F(CallSites, WithoutAParentTheArchiveReportsLabelledEvents)
{
    std::string const archive = payload(3000);
    server.serve("/a.zip", archive);
    JavaArchive package;
    package.download_url = server.url("/a.zip");
    package.name = "a.zip";
    package.java_version = {17};
    package.vendor = "Temurin";
    package.checksum = Checksum::sha1(sha1_of(archive));
    ASSERT_TRUE(run(download_java_archive(service, bus, dir / "java", package, nullptr)).has_value());
    auto const events = bus->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().label, "Installing Temurin 17");
    EXPECT_EQ(events.back().label, "Installed Temurin 17");
}

TEST_F(CallSites, ARuntimeManifestDownloadsSixteenFilesAtOnceAndReportsFinishedSizes)
{
    Gate gate;
    std::vector<RuntimeFileJob> jobs;
    std::uint64_t total = 0;
    for (int i = 0; i < 17; ++i) {
        std::string const body = payload(100 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(i));
        std::string const path = "/f" + std::to_string(i);
        server.get(path, gate.hold(respond(200, body, "application/octet-stream")));
        jobs.push_back({"bin/f" + std::to_string(i), "  " + upper(sha1_of(body)), server.url(path), body.size()});
        total += body.size();
    }
    auto running = std::async(std::launch::async, [&] {
        return run(download_runtime_files(service, bus, dir / "runtime", jobs, &starter, "Mojang 8"));
    });
    ASSERT_TRUE(server.wait_for_requests(16));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.requests().size(), 16u);
    gate.release_one();
    ASSERT_TRUE(server.wait_for_requests(17));
    gate.open();
    auto result = running.get();
    ASSERT_TRUE(result.has_value()) << result.error().display();
    for (auto const& job : jobs)
        EXPECT_TRUE(std::filesystem::exists(dir / "runtime" / job.path)) << job.path;

    auto const entries = starter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].total, total);
    auto const reports = entries[0].handle->reports();
    ASSERT_EQ(reports.size(), 17u);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i].done, reports[i - 1].done);
    EXPECT_EQ(reports.back().done, total);
}

TEST_F(CallSites, TheFirstFailedRuntimeFileEndsTheManifestAndStartsNoMoreJobs)
{
    Gate gate;
    std::vector<RuntimeFileJob> jobs;
    for (int i = 0; i < 20; ++i) {
        std::string const path = "/g" + std::to_string(i);
        if (i == 0)
            server.get(path, respond(404));
        else
            server.get(path, gate.hold(respond(200, "x", "application/octet-stream")));
        jobs.push_back({"g" + std::to_string(i), sha1_of("x"), server.url(path), 1});
    }
    auto result = run(download_runtime_files(service, bus, dir / "runtime", jobs, nullptr, "Mojang 8"));
    gate.open();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "HTTP 404 from " + server.url("/g0") + ": <empty body>");
    // Sixteen started; the four after them never did.
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(server.count("/g" + std::to_string(i)), 0u) << i;
}

TEST_F(CallSites, AnEmptyManifestDownloadsNothingAndItsEntryHasTotalOne)
{
    auto result = run(download_runtime_files(service, bus, dir / "runtime", {}, &starter, "Mojang 8"));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(starter.entries().size(), 1u);
    EXPECT_EQ(starter.entries()[0].total, 1u);
}

} // namespace
} // namespace korvel_net::download
