#include "korvel_core/sharing/fetch.hpp"

#include "korvel_core/sharing/http_store.hpp"
#include "korvel_core/sharing/limits.hpp"
#include "korvel_core/sharing/local_store.hpp"
#include "korvel_core/sharing/payload.hpp"
#include "korvel_core/state/state.hpp"

#include <korvel_fake_world/fake_server.hpp>
#include <korvel_fake_world/game_files.hpp>
#include <korvel_fake_world/instant_service.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <vellaio/archive/entry_reads.hpp>
#include <vellaio/hash/digest.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvel_core::sharing;
using korvel_common::Task;
using korvel_testing::read_text;
using korvel_testing::write_text;
namespace fs = std::filesystem;

ShareLinks const LINKS = ShareLinks::for_base("https://ostravale.invalid/share/");

constexpr std::string_view CLUSTER_JSON =
    R"({"format":1,"name":"Skyblock","kind":"modded","mc_version":"1.8.9","mc_loader":"Forge"})";

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the entries, stored as given.
void write_zip(fs::path const& path, Entries const& entries)
{
    korvel_testing::write_text(path, korvel_fake_world::stored_zip(entries));
}

Entries modpack_entries(std::string cluster_json = std::string(CLUSTER_JSON))
{
    return {{"modrinth.index.json", R"({"formatVersion":1,"files":[]})"},
            {"korvel.cluster.json", std::move(cluster_json)},
            {"overrides/options.txt", "fov:70"}};
}

// The meta that describes a payload file exactly.
ShareMeta describe(fs::path const& payload)
{
    ShareMeta meta;
    meta.format = 1;
    meta.name = "Skyblock";
    meta.mc_version = "1.8.9";
    meta.mc_loader = korvel_common::GameLoader::Forge;
    meta.kind = korvel_db::ClusterKind::Modded;
    meta.size = fs::file_size(payload);
    meta.sha512 = vellaio::hash::digest_file(payload, vellaio::hash::Algorithm::Sha512).value();
    return meta;
}

std::vector<std::string> folder_entries(fs::path const& dir)
{
    std::vector<std::string> names;
    if (fs::exists(dir)) {
        for (auto const& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// A store that describes and serves one payload file, with scripted faults.
class ScriptedStore final : public ShareStore {
public:
    fs::path payload;
    ShareMeta described;
    // What the download reports; the described meta when unset.
    std::optional<ShareMeta> downloaded;
    std::optional<SharingError> record_error;
    // Returned after the payload was written, as a download that broke off.
    std::optional<SharingError> download_error;
    std::uint64_t revision = 4;
    int records = 0;
    int downloads = 0;

    std::string name() const override { return "scripted"; }

    Task<SharingResult<ShareInfo>> record(ShareCode) override
    {
        ++records;
        if (record_error)
            co_return std::unexpected(*record_error);
        co_return info(described);
    }

    Task<SharingResult<ShareInfo>> download(ShareCode, fs::path destination) override
    {
        ++downloads;
        fs::copy_file(payload, destination, fs::copy_options::overwrite_existing);
        if (download_error)
            co_return std::unexpected(*download_error);
        co_return info(downloaded.value_or(described));
    }

private:
    ShareInfo info(ShareMeta meta) const
    {
        ShareInfo out;
        out.meta = std::move(meta);
        out.revision = revision;
        return out;
    }
};

class ShareFetchTest : public korvel_testing::RuntimeTest {
protected:
    void SetUp() override
    {
        write_zip(payload, modpack_entries());
        store->payload = payload;
        store->described = describe(payload);
    }

    korvel_core::CoreResult<FetchedShare> fetch(std::string input, ShareStoreHandle with = nullptr)
    {
        return run(fetch_share_into(with ? with : store, std::move(input), incoming, LINKS));
    }

    korvel_testing::TempDir temp;
    fs::path payload = temp / "source.mrpack";
    fs::path incoming = temp / "shares" / "incoming";
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
};

TEST_F(ShareFetchTest, CodesAndLinksOfOneShareAllLandAsTheStoredCodeFile)
{
    korvel_testing::LogCapture log("info");
    for (auto const* input : {" abcd-efgh ", "ABCDEFGH", "https://ostravale.invalid/share/ABCDEFGH/"}) {
        SCOPED_TRACE(input);
        auto fetched = fetch(input);
        ASSERT_TRUE(fetched) << fetched.error().display();
        EXPECT_EQ(fetched->path, incoming / "ABCDEFGH.mrpack");
        EXPECT_EQ(fetched->info.revision, 4u);
        ASSERT_TRUE(fetched->cluster);
        EXPECT_EQ(fetched->cluster->name, "Skyblock");
        EXPECT_EQ(read_text(fetched->path), read_text(payload));
        EXPECT_EQ(folder_entries(incoming), std::vector<std::string>{"ABCDEFGH.mrpack"});
    }
    EXPECT_TRUE(log.contains("fetched a shared instance"));
    EXPECT_TRUE(log.contains("ABCD-EFGH"));
}

TEST_F(ShareFetchTest, SecondFetchOfTheSameCodeReplacesTheFirstPayload)
{
    ASSERT_TRUE(fetch("ABCDEFGH"));
    write_zip(payload, modpack_entries(std::string(CLUSTER_JSON) + "   "));
    store->described = describe(payload);
    auto second = fetch("ABCDEFGH");
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(read_text(second->path), read_text(payload));
    EXPECT_EQ(folder_entries(incoming).size(), 1u);
}

TEST_F(ShareFetchTest, ShareOfExactlyTheLimitPassesTheRecordCheck)
{
    // The record announces the limit; the download reports the real payload.
    store->downloaded = store->described;
    store->described.size = MAX_SHARE_SIZE;
    auto fetched = fetch("ABCDEFGH");
    ASSERT_TRUE(fetched) << fetched.error().display();
    EXPECT_EQ(store->downloads, 1);
}

struct FailureCase {
    char const* name;
    std::function<void(ScriptedStore&, fs::path const& payload, fs::path const& incoming)> arrange;
    std::string input;
    std::string display;
    // Whether the store is asked to download; a refusal before it leaves no folder.
    bool downloads;
};

TEST_F(ShareFetchTest, EveryFailureLeavesNeitherScratchNorFinalFile)
{
    auto const none = [](ScriptedStore&, fs::path const&, fs::path const&) {};
    FailureCase const cases[] = {
        {"not a share code", none, "ABCU-EFGH", "That isn't a share code or link. Codes look like ABCD-EFGH.", false},
        {"store cannot describe the share",
         [](ScriptedStore& s, auto const&, auto const&) { s.record_error = SharingError(SharingError::NotFound{"ABCDEFGH"}); },
         "ABCDEFGH", "No instance is shared under ABCD-EFGH. Check the code and try again.", false},
        {"record one byte over the limit",
         [](ScriptedStore& s, auto const&, auto const&) { s.described.size = MAX_SHARE_SIZE + 1; }, "ABCDEFGH",
         "This instance is 52428801 bytes, over the 52428800 byte limit for sharing.", false},
        {"record of a newer format", [](ScriptedStore& s, auto const&, auto const&) { s.described.format = 2; },
         "ABCDEFGH",
         "The shared instance is damaged: it was shared from a newer Korvel (format 2). Update Korvel to import it.",
         false},
        {"download breaks off",
         [](ScriptedStore& s, auto const&, auto const&) {
             s.download_error = SharingError::unavailable("connection reset");
         },
         "ABCDEFGH", "The sharing service is unavailable: connection reset", true},
        {"downloaded meta over the limit",
         [](ScriptedStore& s, auto const&, auto const&) {
             s.downloaded = s.described;
             s.downloaded->size = MAX_SHARE_SIZE + 1;
         },
         "ABCDEFGH", "This instance is 52428801 bytes, over the 52428800 byte limit for sharing.", true},
        {"payload size differs from its description",
         [](ScriptedStore& s, auto const&, auto const&) { s.described.size += 1; }, "ABCDEFGH",
         "", true},
        {"payload bytes differ from the digest",
         [](ScriptedStore& s, auto const&, auto const&) { s.described.sha512 = std::string(128, '0'); }, "ABCDEFGH",
         "The shared instance is damaged: the download does not match its checksum", true},
        {"archive without the modpack index",
         [](ScriptedStore& s, fs::path const& payload, auto const&) {
             write_zip(payload, {{"korvel.cluster.json", std::string(CLUSTER_JSON)}});
             s.described = describe(payload);
         },
         "ABCDEFGH", "The shared instance is damaged: it is not a modpack file", true},
        {"shared-cluster file of a newer format",
         [](ScriptedStore& s, fs::path const& payload, auto const&) {
             write_zip(payload, modpack_entries(R"({"format":2,"name":"N","kind":"modded","mc_version":"1.8.9",)"
                                                R"("mc_loader":"Forge"})"));
             s.described = describe(payload);
         },
         "ABCDEFGH",
         "invalid content data: This instance was exported by a newer Korvel (format 2). Update Korvel to import it.",
         true},
        {"rename onto a folder fails",
         [](ScriptedStore&, auto const&, fs::path const& incoming) {
             write_text(incoming / "ABCDEFGH.mrpack" / "keep", "x");
         },
         "ABCDEFGH", "", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp / "shares");
        SetUp();
        *store = ScriptedStore{};
        store->payload = payload;
        store->described = describe(payload);
        c.arrange(*store, payload, incoming);
        std::string expected = c.display;
        if (std::string(c.name) == "payload size differs from its description")
            expected = fmt::format("The shared instance is damaged: expected {} bytes but got {}",
                                   store->described.size, fs::file_size(payload));

        auto fetched = fetch(c.input);
        ASSERT_FALSE(fetched);
        if (!expected.empty()) {
            EXPECT_EQ(fetched.error().display(), expected);
        }
        EXPECT_EQ(store->downloads, c.downloads ? 1 : 0);
        if (!c.downloads) {
            EXPECT_FALSE(fs::exists(incoming));
            continue;
        }
        auto left = folder_entries(incoming);
        if (std::string(c.name) == "rename onto a folder fails") {
            EXPECT_EQ(fetched.error().kind(), korvel_core::CoreError::Kind::IoError);
            EXPECT_EQ(left, std::vector<std::string>{"ABCDEFGH.mrpack"});
            EXPECT_TRUE(fs::is_directory(incoming / "ABCDEFGH.mrpack"));
        } else {
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}

TEST_F(ShareFetchTest, FolderThatCannotBeCreatedIsAnIoErrorBeforeAnyDownload)
{
    write_text(temp / "shares", "a file where the folder should be");
    auto fetched = fetch("ABCDEFGH");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind(), korvel_core::CoreError::Kind::IoError);
    EXPECT_EQ(store->downloads, 0);
}

class PayloadInspectionTest : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir temp;
    fs::path payload = temp / "payload.mrpack";
};

TEST_F(PayloadInspectionTest, DigestMatchesTrimmedAndInAnyCaseAndTheClusterFileIsOptional)
{
    write_zip(payload, {{"modrinth.index.json", "{}"}});
    auto meta = describe(payload);
    std::string upper = meta.sha512;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    meta.sha512 = "  " + upper + "\n";
    auto inspected = run(inspect_payload(payload, meta));
    ASSERT_TRUE(inspected) << inspected.error().display();
    EXPECT_FALSE(*inspected);
}

TEST_F(PayloadInspectionTest, IndexInsideAFolderDoesNotCountAndNonArchivesAreCorrupt)
{
    write_zip(payload, {{"pack/modrinth.index.json", "{}"}});
    auto nested = run(inspect_payload(payload, describe(payload)));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().display(), "The shared instance is damaged: it is not a modpack file");

    write_text(payload, "not an archive at all");
    auto plain = run(inspect_payload(payload, describe(payload)));
    ASSERT_FALSE(plain);
    auto const listing = run(vellaio::archive::zip_entry_names(payload));
    ASSERT_FALSE(listing);
    EXPECT_EQ(plain.error().display(), "The shared instance is damaged: " + listing.error().display());
}

// A service over HTTP with no real waits between retries.
korvel_net::service::HttpService make_http() { return korvel_fake_world::instant_http_service(); }

std::string meta_json(ShareMeta const& meta)
{
    return fmt::format(R"({{"format":{},"name":"{}","mc_version":"1.8.9","mc_loader":"Forge","kind":"modded",)"
                       R"("size":{},"sha512":"{}","created_at":null}})",
                       meta.format, meta.name, meta.size, meta.sha512);
}

class HttpShareStoreTest : public korvel_testing::RuntimeTest {
protected:
    void SetUp() override
    {
        write_zip(payload, modpack_entries());
        meta = describe(payload);
    }

    std::string record_json(std::string extra = "") const
    {
        return fmt::format(R"({{"id":"ABCDEFGH","revision":9,"meta":{}{}}})", meta_json(meta), extra);
    }

    korvel_fake_world::FakeServer server;
    HttpShareStore store{make_http(), server.url()};
    korvel_testing::TempDir temp;
    fs::path payload = temp / "served.mrpack";
    ShareMeta meta;
    ShareCode code = *ShareCode::parse("ABCDEFGH");
};

TEST_F(HttpShareStoreTest, FetchOverTheServiceDownloadsAndVerifiesThePayload)
{
    server.get("/v1/korvel/shares/ABCDEFGH",
               korvel_fake_world::respond(200, record_json(fmt::format(R"(,"download_url":"{}")", server.url("/blob"))),
                                          "application/json"));
    server.serve("/blob", read_text(payload));
    auto store_handle = std::make_shared<HttpShareStore>(make_http(), server.url());
    auto fetched = run(fetch_share_into(store_handle, "abcd efgh", temp / "incoming", LINKS));
    ASSERT_TRUE(fetched) << fetched.error().display();
    EXPECT_EQ(fetched->info.revision, 9u);
    EXPECT_EQ(read_text(fetched->path), read_text(payload));
    auto const requests = server.requests_to("/v1/korvel/shares/ABCDEFGH");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_TRUE(server.unexpected().empty());
}

struct AnswerCase {
    char const* name;
    int status;
    std::string body;
    std::string display;
};

TEST_F(HttpShareStoreTest, ServiceAnswersBecomeSharingErrors)
{
    AnswerCase const cases[] = {
        {"no such share", 404, R"({"error":"not_found","message":"no share"})",
         "No instance is shared under ABCD-EFGH. Check the code and try again."},
        {"taken down", 410, "", "The share ABCD-EFGH has expired or was taken down by its owner."},
        {"rate limited without Retry-After", 429, R"({"error":"rate_limited"})",
         "The server is busy. Try again in 60 seconds."},
        {"plain-text failure", 500, "  upstream exploded \n", "The sharing service is unavailable: upstream exploded"},
        {"blank message falls back to the body", 503, R"({"error":"x","message":"  "})",
         R"(The sharing service is unavailable: {"error":"x","message":"  "})"},
        {"signed out", 401, "", "The sharing service is unavailable: sign in with a Microsoft account to share instances"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        server.get("/v1/korvel/shares/ABCDEFGH", korvel_fake_world::respond(c.status, c.body, "application/json"));
        auto record = run(store.record(code));
        ASSERT_FALSE(record);
        EXPECT_EQ(record.error().display(), c.display);
    }
}

TEST_F(HttpShareStoreTest, DeletedRecordsAreGoneAndUnreadableAnswersUnexpected)
{
    server.get("/v1/korvel/shares/ABCDEFGH",
               korvel_fake_world::respond(200, record_json(R"(,"deleted":true)"), "application/json"));
    auto gone = run(store.record(code));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "The share ABCD-EFGH has expired or was taken down by its owner.");

    server.get("/v1/korvel/shares/ABCDEFGH", korvel_fake_world::respond(200, R"({"id":"ABCDEFGH"})", "application/json"));
    auto odd = run(store.record(code));
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().display(), "The sharing service is unavailable: unexpected response: missing field `meta`");
}

TEST_F(HttpShareStoreTest, DownloadNeedsALinkAndStopsPastTheAnnouncedSize)
{
    server.get("/v1/korvel/shares/ABCDEFGH", korvel_fake_world::respond(200, record_json(), "application/json"));
    auto no_link = run(store.download(code, temp / "out" / "a.mrpack"));
    ASSERT_FALSE(no_link);
    EXPECT_EQ(no_link.error().display(), "The sharing service is unavailable: the server sent no download link");

    server.get("/v1/korvel/shares/ABCDEFGH",
               korvel_fake_world::respond(200, record_json(fmt::format(R"(,"download_url":"{}")", server.url("/blob"))),
                                          "application/json"));
    server.serve("/blob", read_text(payload) + "extra");
    auto longer = run(store.download(code, temp / "out" / "b.mrpack"));
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error().display(),
              fmt::format("The sharing service is unavailable: Gild+ request failed (HTTP 413): the download is larger "
                          "than {} bytes",
                          meta.size));
}

class LocalShareStoreTest : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir temp;
    ShareCode code = *ShareCode::parse("ABCDEFGH");
};

TEST_F(LocalShareStoreTest, ServesTheRecordedPayloadAndTellsMissingFilesApart)
{
    LocalShareStore store(temp / "store");
    auto missing = run(store.record(code));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No instance is shared under ABCD-EFGH. Check the code and try again.");

    fs::create_directories(temp / "store");
    write_zip(temp / "store" / "ABCDEFGH.mrpack", modpack_entries());
    auto meta = describe(temp / "store" / "ABCDEFGH.mrpack");
    write_text(temp / "store" / "ABCDEFGH.json",
               fmt::format(R"({{"meta":{},"token_sha1":"{}"}})", meta_json(meta), std::string(40, 'a')));
    auto fetched = run(fetch_share_into(std::make_shared<LocalShareStore>(temp / "store"), "ABCD-EFGH",
                                        temp / "incoming", LINKS));
    ASSERT_TRUE(fetched) << fetched.error().display();
    EXPECT_EQ(fetched->info.revision, 1u);
    EXPECT_EQ(fetched->info.role, ShareRole::Viewer);

    fs::remove(temp / "store" / "ABCDEFGH.mrpack");
    auto gone = run(store.download(code, temp / "elsewhere" / "x.mrpack"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "The share ABCD-EFGH has expired or was taken down by its owner.");
}

TEST(ShareStoreChoice, ANonEmptyShareDirChoosesTheLocalStore)
{
    ::setenv("KORVEL_SHARE_DIR", "", 1);
    EXPECT_EQ(share_store(make_http(), "https://gild.ostravale.invalid")->name(), "vellastra");
    ::setenv("KORVEL_SHARE_DIR", "/tmp/shares-here", 1);
    auto chosen = share_store(make_http(), "https://gild.ostravale.invalid");
    ::unsetenv("KORVEL_SHARE_DIR");
    ASSERT_EQ(chosen->name(), "local");
    EXPECT_EQ(static_cast<LocalShareStore&>(*chosen).root(), fs::path("/tmp/shares-here"));
}

TEST(ShareFetchState, FetchBeforeTheCoreStartsIsNotInitialized)
{
    korvel_core::state::reset_installed_state_for_tests();
    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
    auto fetched = runtime.block_on(fetch_share("ABCDEFGH"));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind(), korvel_core::CoreError::Kind::NotInitialized);
}

} // namespace
