#include <cstdlib>
#include <gtest/gtest.h>
#include <korvel_app/updater/minisign.hpp>
#include <korvel_app/updater/updater.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sys/stat.h>

namespace {

namespace updater = korvel_app::updater;
using Bytes = std::vector<std::uint8_t>;

std::string base64(Bytes const& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made for the test.
struct SigningKey {
    SigningKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key.data());
        randombytes_buf(key_id.data(), key_id.size());
    }

    std::string public_key_text() const {
        Bytes bytes{'E', 'd'};
        bytes.insert(bytes.end(), key_id.begin(), key_id.end());
        bytes.insert(bytes.end(), public_key.begin(), public_key.end());
        return "untrusted comment: minisign public key\n" + base64(bytes) + "\n";
    }

    std::string sign(Bytes const& message, std::string const& trusted_comment, bool prehashed = true) const {
        std::array<std::uint8_t, 64> signature{};
        if (prehashed) {
            std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
            crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                                 secret_key.data());
        }
        Bytes line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), key_id.begin(), key_id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        Bytes global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        std::array<std::uint8_t, 64> global{};
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                             secret_key.data());
        return "untrusted comment: signature from minisign secret key\n" + base64(line) +
               "\ntrusted comment: " + trusted_comment + "\n" + base64(Bytes(global.begin(), global.end())) +
               "\n";
    }

    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    std::array<std::uint8_t, 8> key_id{};
};

// The release server, in memory: one manifest and one package, read in pieces.
struct FakeReleases final : updater::ReleaseFetcher {
    std::expected<std::string, updater::UpdateError> fetch_text(std::string const& url) override {
        ++manifest_fetches;
        if (url != "https://releases.example/manifest.json")
            return std::unexpected(updater::UpdateError("unexpected address " + url));
        return manifest;
    }
    std::expected<Bytes, updater::UpdateError> fetch_file(std::string const&,
                                                          updater::PieceCallback const& on_piece) override {
        for (std::size_t offset = 0; offset < package.size(); offset += piece_size) {
            auto const piece = std::min(piece_size, package.size() - offset);
            on_piece(piece, announce_size ? package.size() : 0);
        }
        return package;
    }

    std::string manifest;
    Bytes package;
    std::size_t piece_size = 65536;
    bool announce_size = true;
    int manifest_fetches = 0;
};

struct RecordedEvents final : updater::UpdateEvents {
    void progress(updater::SimpleProgress event) override {
        std::lock_guard lock(mutex);
        progress_events.push_back(std::move(event));
    }
    void keyed_notification(updater::KeyedNotification event) override {
        std::lock_guard lock(mutex);
        finished.push_back(std::move(event));
    }
    void notice(updater::Notice event) override {
        std::lock_guard lock(mutex);
        notices.push_back(std::move(event));
    }
    korvel_common::Task<std::expected<std::optional<std::string>, std::string>>
    ask(updater::Question question) override {
        questions.push_back(std::move(question));
        co_return answer;
    }

    std::mutex mutex;
    std::vector<updater::SimpleProgress> progress_events;
    std::vector<updater::KeyedNotification> finished;
    std::vector<updater::Notice> notices;
    std::vector<updater::Question> questions;
    std::expected<std::optional<std::string>, std::string> answer =
        std::optional<std::string>("update.install");
};

class UpdaterTest : public korvel_testing::RuntimeTest {
protected:
    UpdaterTest() {
        ::unsetenv("KORVEL_DISABLE_AUTOUPDATE");
        releases->package = Bytes(1'000'000, 0x5a);
        offer("1.2.0", key.sign(releases->package, "timestamp:1 file:brindlecourt version:1.2.0"));
    }

    void offer(std::string const& version, std::string const& signature) {
        releases->manifest = nlohmann::json{
            {"version", version},
            {"url", "https://releases.example/brindlecourt-" + version},
            {"signature",
             signature}}.dump();
    }

    std::shared_ptr<updater::UpdateFacility> facility(std::string public_key) {
        return updater::make_facility(updater::FacilityConfig{"https://releases.example/manifest.json",
                                                              std::move(public_key), "1.0.0",
                                                              temp / "updates"},
                                      releases);
    }
    std::shared_ptr<updater::UpdateFacility> facility() { return facility(key.public_key_text()); }

    void check(bool auto_install, std::shared_ptr<updater::UpdateFacility> chosen) {
        run(updater::run_update_check(auto_install, events, std::move(chosen)));
    }

    korvel_testing::TempDir temp;
    SigningKey key;
    std::shared_ptr<FakeReleases> releases = std::make_shared<FakeReleases>();
    std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
};

TEST_F(UpdaterTest, WithoutAnEndpointTheCheckFindsNoUpdateAndSendsNothing) {
    korvel_testing::LogCapture capture("info");
    std::shared_ptr<updater::UpdateFacility> none = updater::make_facility(
        updater::FacilityConfig{"", key.public_key_text(), "1.0.0", temp / "u"}, releases);
    check(true, none);
    EXPECT_TRUE(capture.contains("korvel_app::updater: no update available"));
    EXPECT_EQ(releases->manifest_fetches, 0);
    EXPECT_TRUE(events->progress_events.empty());
}

TEST_F(UpdaterTest, ASignedNewerReleaseIsInstalledWithProgressAndTheFinishedNotice) {
    korvel_testing::LogCapture capture("info");
    check(true, facility());
    EXPECT_TRUE(capture.contains("update available: 1.2.0"));
    EXPECT_TRUE(capture.contains("update installed; restart to apply"));
    EXPECT_TRUE(events->questions.empty());

    auto const installed = temp / "updates" / "brindlecourt-1.2.0";
    ASSERT_TRUE(std::filesystem::exists(installed));
    EXPECT_EQ(std::filesystem::file_size(installed), 1'000'000u);
    struct stat info {};
    ::stat(installed.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    // 0/0 first, then the first piece, every step of more than 256 KiB, the total, and the final one.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (auto const& event : events->progress_events) {
        seen.emplace_back(event.done, event.total);
        EXPECT_EQ(event.name, events->progress_events.front().name);
        EXPECT_EQ(event.message, "Downloading Brindlecourt 1.2.0");
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> const expected = {
        {0, 0},
        {65536, 1'000'000},
        {327680, 1'000'000},
        {589824, 1'000'000},
        {851968, 1'000'000},
        {1'000'000, 1'000'000},
        {1'000'000, 1'000'000},
    };
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(events->finished.size(), 1u);
    EXPECT_EQ(events->finished[0].title, "Finished Downloading");
    EXPECT_EQ(events->finished[0].message, "Brindlecourt 1.2.0 is ready. Restart to apply.");
    EXPECT_EQ(events->finished[0].name, events->progress_events.front().name);
}

TEST_F(UpdaterTest, UntrustedPackagesAreRefusedAndNothingIsPlaced) {
    SigningKey const stranger;
    auto tampered = releases->package;
    tampered[500] ^= 1;
    struct Case {
        char const* name;
        std::string version;
        std::string signature;
        std::string key;
        char const* warning;
    };
    Case const cases[] = {
        {"tampered package", "1.2.0", key.sign(tampered, "version:1.2.0"), key.public_key_text(),
         "update check failed: the update signature does not match the package"},
        {"signed by another key", "1.2.0", stranger.sign(releases->package, "version:1.2.0"),
         key.public_key_text(), "update check failed: the update is signed with another key"},
        {"signed old version", "1.2.0", key.sign(releases->package, "version:0.9.0"), key.public_key_text(),
         "update check failed: the signed version 0.9.0 does not match the offered version 1.2.0"},
        {"altered trusted comment", "1.2.0",
         [&] {
             auto text = key.sign(releases->package, "version:1.1.0");
             text.replace(text.find("version:1.1.0"), 13, "version:1.2.0");
             return text;
         }(),
         key.public_key_text(),
         "update check failed: the trusted comment of the update signature was altered"},
        {"garbage signature", "1.2.0", "not a signature", key.public_key_text(),
         "update check failed: the update signature is not in the minisign format"},
        {"no signing key", "1.2.0", key.sign(releases->package, "version:1.2.0"), "",
         "update check failed: no update signing key is configured"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture capture("warn");
        offer(c.version, c.signature);
        check(true, facility(c.key));
        EXPECT_TRUE(capture.contains(c.warning));
        EXPECT_FALSE(std::filesystem::exists(temp / "updates" / "brindlecourt-1.2.0"));
        EXPECT_TRUE(events->finished.empty());
    }
}

TEST_F(UpdaterTest, AReleaseThatIsNotNewerIsNoUpdate) {
    for (char const* version : {"1.0.0", "0.9.9", "1.0", "banana"}) {
        SCOPED_TRACE(version);
        korvel_testing::LogCapture capture("info");
        offer(version, key.sign(releases->package, std::string("version:") + version));
        check(true, facility());
        EXPECT_TRUE(capture.contains("korvel_app::updater: no update available"));
    }
    EXPECT_TRUE(updater::is_newer_version("1.10.0", "1.9.2"));
    EXPECT_FALSE(updater::is_newer_version("1.0.0", "1.0.0"));
}

TEST_F(UpdaterTest, BothMinisignFormsVerify) {
    auto const public_key = updater::minisign::PublicKey::parse(key.public_key_text());
    ASSERT_TRUE(public_key.has_value());
    for (bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed);
        auto const comment = updater::minisign::verify(
            releases->package, key.sign(releases->package, "c", prehashed), *public_key);
        ASSERT_TRUE(comment.has_value());
        EXPECT_EQ(*comment, "c");
    }
}

TEST_F(UpdaterTest, WithoutAutoInstallTheUserIsAskedAndDeclineEndsTheCheck) {
    korvel_testing::LogCapture capture("info");
    events->answer = std::optional<std::string>();
    check(false, facility());
    ASSERT_EQ(events->questions.size(), 1u);
    EXPECT_EQ(events->questions[0].title, "Update available");
    EXPECT_EQ(events->questions[0].text,
              "Brindlecourt 1.2.0 is ready to install. Download and install it now?");
    EXPECT_EQ(events->questions[0].choices[0].id, "update.install");
    EXPECT_EQ(events->questions[0].dismiss_label, "Not now");
    EXPECT_TRUE(capture.contains("user declined update 1.2.0"));
    EXPECT_TRUE(events->progress_events.empty());
}

TEST_F(UpdaterTest, DisablingAutoUpdateWithExactlyOneOnlyNotifies) {
    struct Case {
        char const* value;
        bool notify_only;
    };
    for (auto const& c : {Case{"1", true}, Case{"0", false}, Case{"true", false}, Case{"11", false}}) {
        SCOPED_TRACE(c.value);
        ::setenv("KORVEL_DISABLE_AUTOUPDATE", c.value, 1);
        events = std::make_shared<RecordedEvents>();
        std::filesystem::remove_all(temp / "updates");
        korvel_testing::LogCapture capture("info");
        check(true, facility());
        EXPECT_EQ(capture.contains("install is not self-updatable (non-AppImage Linux); notifying only"),
                  c.notify_only);
        EXPECT_EQ(events->notices.size(), c.notify_only ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(temp / "updates" / "brindlecourt-1.2.0"), !c.notify_only);
    }
    ::unsetenv("KORVEL_DISABLE_AUTOUPDATE");
}

TEST_F(UpdaterTest, AnUnknownSizeShowsTotalZeroUntilTheFinalProgress) {
    releases->announce_size = false;
    releases->package = Bytes(100'000, 1);
    offer("1.2.0", key.sign(releases->package, "version:1.2.0"));
    check(true, facility());
    ASSERT_GE(events->progress_events.size(), 3u);
    for (std::size_t i = 0; i + 1 < events->progress_events.size(); ++i)
        EXPECT_EQ(events->progress_events[i].total, 0u);
    EXPECT_EQ(events->progress_events.back().done, 100'000u);
    EXPECT_EQ(events->progress_events.back().total, 100'000u);
}

} // namespace
