#include "korvel_core/settings/store.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace korvel_core::settings {
namespace {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using korvel_testing::write_text;

std::vector<std::string> messages(Warnings const& warnings)
{
    std::vector<std::string> out;
    for (auto const& warning : warnings)
        out.push_back(warning.message);
    return out;
}

std::size_t notices(korvel_events::EventReceiver& receiver)
{
    std::size_t count = 0;
    while (auto event = receiver.try_recv()) {
        auto const& notice = std::get<korvel_events::Notice>(std::get<korvel_events::Request>(*event).form);
        EXPECT_EQ(notice.title, "Settings");
        EXPECT_EQ(notice.message, "Failed to load settings");
        EXPECT_EQ(notice.kind, 1);
        ++count;
    }
    return count;
}

TEST(SettingsLoad, MissingFileGivesDefaultsAndWritesNothing)
{
    korvel_testing::TempDir home;
    auto [bus, receiver] = korvel_events::bus::channel();
    auto const outcome = load_settings_blocking(home.path(), &bus);
    EXPECT_EQ(outcome.settings, LauncherSettings::defaults());
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(notices(receiver), 0u);
    EXPECT_FALSE(fs::exists(home / "settings.json"));
}

// What the load makes of damaged files, read from disk as the launcher reads them.
TEST(SettingsLoad, DamagedFilesLoadAsTheFormatAllows)
{
    struct Case {
        char const* name;
        std::string content;
        bool set_aside;
        std::vector<std::string> warnings;
    };
    auto const nested = [](std::size_t levels) {
        return R"({"view_states": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    Case const cases[] = {
        {"truncated", "{", true,
         {"failed to read settings file: Unable to parse JSON: parse error at line 1, column 2: syntax error while "
          "parsing object key - unexpected end of input; expected string literal",
          "settings file is not valid JSON: parse error at line 1, column 2: syntax error while parsing object key - "
          "unexpected end of input; expected string literal",
          "kept the damaged settings file"}},
        {"empty", "", true, {}},
        {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"light\"}", true,
         {"failed to read settings file: Unable to parse JSON: expected value at line 1 column 1",
          "settings file is not valid JSON: expected value at line 1 column 1", "kept the damaged settings file"}},
        {"nested 129 levels", nested(129), true, {}},
        {"nested 128 levels resets one field", nested(128), false,
         {"reset setting `view_states` to its default: invalid type: sequence, expected a map"}},
        {"wrong types stay in the file", R"({"log_debug": "yes"})", false,
         {"reset setting `log_debug` to its default: invalid type: string \"yes\", expected a boolean"}},
        {"not an object stays in the file", "[1, 2]", false, {"settings file is not a JSON object"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir home;
        write_text(home / "settings.json", c.content);
        auto [bus, receiver] = korvel_events::bus::channel();
        auto const outcome = load_settings_blocking(home.path(), &bus);
        EXPECT_EQ(outcome.settings.theme, "dark");
        EXPECT_EQ(fs::exists(home / "settings.json.corrupt"), c.set_aside);
        EXPECT_EQ(fs::exists(home / "settings.json"), !c.set_aside);
        // One notice per failed first attempt.
        EXPECT_EQ(notices(receiver), c.set_aside ? 1u : 0u);
        if (c.set_aside) {
            EXPECT_EQ(read_text(home / "settings.json.corrupt"), c.content);
            EXPECT_EQ(outcome.set_aside, home / "settings.json.corrupt");
        }
        if (!c.warnings.empty()) {
            EXPECT_EQ(messages(outcome.warnings), c.warnings);
        }
    }
}

TEST(SettingsLoad, SettingAsideReplacesAnOlderDamagedCopy)
{
    korvel_testing::TempDir home;
    write_text(home / "settings.json", "{");
    write_text(home / "settings.json.corrupt", "older");
    auto const outcome = load_settings_blocking(home.path(), nullptr);
    EXPECT_EQ(read_text(home / "settings.json.corrupt"), "{");
    EXPECT_EQ(outcome.warnings.back().fields.front().value, korvel_common::paths::display(home / "settings.json.corrupt"));
}

TEST(SettingsLoad, UnreadableFileFallsBackToDefaultsAndStaysInPlace)
{
    korvel_testing::TempDir home;
    fs::create_directory(home / "settings.json");
    auto [bus, receiver] = korvel_events::bus::channel();
    auto const outcome = load_settings_blocking(home.path(), &bus);
    EXPECT_EQ(outcome.settings, LauncherSettings::defaults());
    EXPECT_EQ(notices(receiver), 1u);
    EXPECT_TRUE(fs::is_directory(home / "settings.json"));
    EXPECT_FALSE(fs::exists(home / "settings.json.corrupt"));
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(outcome.warnings[0].message,
              "failed to read settings file: An error occurred whilst accessing path '" +
                  korvel_common::paths::display(home / "settings.json") + "': Is a directory (os error 21)");
}

TEST(SettingsLoad, EarlyLoadIsReportedOnceLoggingRuns)
{
    korvel_testing::TempDir home;
    write_text(home / "settings.json", "{");
    LoadOutcome outcome;
    {
        // Before logging exists nothing is recorded.
        korvel_testing::LogCapture silent("off");
        outcome = load_settings_blocking(home.path(), nullptr);
        EXPECT_TRUE(silent.lines().empty());
    }
    korvel_testing::LogCapture capture("warn");
    report_early_load(outcome);
    EXPECT_TRUE(capture.contains("korvel_core::settings::store: kept the damaged settings file path="));
}

TEST(SettingsLoad, OldLayoutIsUpgradedAndSavedAsVersionTwo)
{
    korvel_testing::TempDir home;
    write_text(home / "settings.json", R"({"settings_version": 1, "allow_parallel_running_clusters": false})");
    auto const outcome = load_settings_blocking(home.path(), nullptr);
    EXPECT_TRUE(outcome.settings.allow_parallel_running_clusters);
    // The load never writes; the upgrade reaches the file with the next save.
    EXPECT_EQ(read_text(home / "settings.json"), R"({"settings_version": 1, "allow_parallel_running_clusters": false})");
    ASSERT_TRUE(write_settings_file(home.path(), outcome.settings).has_value());
    auto const saved = read_text(home / "settings.json");
    EXPECT_NE(saved.find("\"settings_version\": 2,"), std::string::npos);
    EXPECT_NE(saved.find("\"allow_parallel_running_clusters\": true,"), std::string::npos);
}

TEST(SettingsSave, WritesAPrivateFileAndCreatesTheHomeFolder)
{
    korvel_testing::TempDir temp;
    auto const home = temp / "new" / "home";
    ASSERT_TRUE(write_settings_file(home, LauncherSettings::defaults()).has_value());
    struct stat info {};
    ASSERT_EQ(::stat((home / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(home.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only the document: no scratch file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
}

TEST(SettingsSave, AFailedWriteLeavesTheOldFileByteForByte)
{
    korvel_testing::TempDir home;
    write_text(home / "settings.json", "old content");
    auto const outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        auto const saved = write_settings_file(home.path(), LauncherSettings::defaults());
        if (saved)
            return 1;
        report(saved.error().display());
        return saved.error().kind() == CoreError::Kind::IoError ? 0 : 2;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "An error occurred whilst accessing path '" +
                                  korvel_common::paths::display(home / "settings.json") +
                                  "': Permission denied (os error 13)");
    EXPECT_EQ(read_text(home / "settings.json"), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

class SettingsStoreTest : public korvel_testing::RuntimeTest {};

TEST_F(SettingsStoreTest, GlobalProfileStaysInMemoryWhenItsSaveFails)
{
    korvel_testing::TempDir temp;
    write_text(temp / "blocker", "a file where the home folder should be");
    SettingsStore store(temp / "blocker", LauncherSettings::defaults());
    GameSettingsProfile profile;
    profile.name = "Global";
    profile.mem_max = 6000;
    auto const saved = run(store.save_global_profile(profile));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), CoreError::Kind::IoError);
    EXPECT_EQ(store.snapshot().global_game_settings, profile);
}

TEST_F(SettingsStoreTest, AnEditedRecordReplacesTheCoreRecordButNotTheDataFolderFields)
{
    korvel_testing::TempDir home;
    SettingsStore store(home.path(), LauncherSettings::defaults());
    auto stale = store.snapshot();
    // The data-folder move records its folders meanwhile.
    store.update([](LauncherSettings& s) { s.data_dir = "/mnt/games"; });
    stale.theme = "light";
    ASSERT_TRUE(run(store.replace_and_save(stale)).has_value());
    auto const now = store.snapshot();
    EXPECT_EQ(now.theme, "light");
    EXPECT_EQ(now.data_dir, fs::path("/mnt/games"));
    EXPECT_NE(read_text(home / "settings.json").find("\"data_dir\": \"/mnt/games\""), std::string::npos);
}

TEST_F(SettingsStoreTest, ConcurrentSavesKeepTheFileValidAndEndWithTheLastRecord)
{
    korvel_testing::TempDir home;
    SettingsStore store(home.path(), LauncherSettings::defaults());
    ASSERT_TRUE(run(store.save()).has_value());

    std::atomic<bool> stop{false};
    std::atomic<int> invalid{0};
    std::thread reader([&] {
        while (!stop.load()) {
            auto const text = read_text(home / "settings.json");
            auto const document = parse_settings_text(text);
            if (!document || !read_settings_object(*document))
                ++invalid;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                store.update([&](LauncherSettings& s) { s.theme = "theme-" + std::to_string(t) + "-" + std::to_string(i); });
                EXPECT_TRUE(runtime.block_on(store.save()).has_value());
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    stop = true;
    reader.join();

    EXPECT_EQ(invalid.load(), 0);
    auto const document = parse_settings_text(read_text(home / "settings.json"));
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(settings_from_value(*document), store.snapshot());
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace korvel_core::settings
