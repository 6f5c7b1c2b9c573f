#include "korvel_core/settings/document.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace korvel_core::settings {
namespace {

LauncherSettings read(std::string_view text, Warnings* warnings = nullptr)
{
    auto document = parse_settings_text(text);
    EXPECT_TRUE(document.has_value()) << document.error();
    auto settings = settings_from_value(*document, warnings);
    return settings;
}

std::vector<std::string> messages(Warnings const& warnings)
{
    std::vector<std::string> out;
    for (auto const& warning : warnings)
        out.push_back(warning.message);
    return out;
}

TEST(SettingsDocument, DefaultsWriteTheGoldenDocumentByteForByte)
{
    auto const golden = korvel_testing::read_text(std::filesystem::path(KORVEL_CORE_TEST_DATA) / "default_settings.json");
    // A machine with 8 GiB of memory gets 3072 MB for the game.
    auto const written = write_settings_json(LauncherSettings::defaults_for_machine_memory(8192));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, golden);
    // And the golden document reads back as the same defaults, without a warning.
    Warnings warnings;
    EXPECT_EQ(read(golden, &warnings), LauncherSettings::defaults_for_machine_memory(8192));
    EXPECT_TRUE(warnings.empty());
}

TEST(SettingsDocument, RecommendedMemoryFollowsTheMachinesMemory)
{
    EXPECT_EQ(recommended_max_memory_mb(7167), 2048u);
    EXPECT_EQ(recommended_max_memory_mb(7168), 3072u);
    EXPECT_EQ(recommended_max_memory_mb(11263), 3072u);
    EXPECT_EQ(recommended_max_memory_mb(11264), 4096u);
}

// Each damaged member costs only its own field, with one warning naming it.
TEST(SettingsDocument, WrongValuesResetOnlyTheirOwnField)
{
    struct Case {
        char const* name;
        char const* document;
        std::function<bool(LauncherSettings const&)> check;
        std::vector<std::string> warnings;
    };
    auto const defaults = LauncherSettings::defaults();
    Case const cases[] = {
        // wrong JSON types
        {"string for a boolean", R"({"log_debug": "yes", "theme": "light"})",
         [](auto const& s) { return !s.log_debug && s.theme == "light"; },
         {"reset setting `log_debug` to its default: invalid type: string \"yes\", expected a boolean"}},
        {"null for a boolean", R"({"auto_update": null})", [](auto const& s) { return s.auto_update; },
         {"reset setting `auto_update` to its default: invalid type: null, expected a boolean"}},
        {"null theme", R"({"theme": null})", [](auto const& s) { return s.theme == "dark"; },
         {"reset setting `theme` to its default: invalid type: null, expected a string"}},
        {"null list", R"({"seen_versions": null})", [](auto const& s) { return s.seen_versions.empty(); },
         {"reset setting `seen_versions` to its default: invalid type: null, expected a sequence"}},
        {"number inside a list", R"({"seen_versions": ["1.8.9", 7]})", [](auto const& s) { return s.seen_versions.empty(); },
         {"reset setting `seen_versions` to its default: invalid type: integer `7`, expected a string"}},
        // numbers are taken only as exact integers in range
        {"fraction for an integer", R"({"max_concurrent_requests": 25.0, "log_debug": true})",
         [](auto const& s) { return s.max_concurrent_requests == 25 && s.log_debug; },
         {"reset setting `max_concurrent_requests` to its default: invalid type: floating point `25.0`, expected u64"}},
        {"negative unsigned", R"({"max_concurrent_requests": -1})", [](auto const& s) { return s.max_concurrent_requests == 25; },
         {"reset setting `max_concurrent_requests` to its default: invalid value: integer `-1`, expected u64"}},
        {"exponent for an integer", R"({"accepted_tos_version": 1e2})", [](auto const& s) { return s.accepted_tos_version == 0; },
         {"reset setting `accepted_tos_version` to its default: invalid type: floating point `100.0`, expected u32"}},
        {"above u32", R"({"accepted_tos_version": 4294967296})", [](auto const& s) { return s.accepted_tos_version == 0; },
         {"reset setting `accepted_tos_version` to its default: invalid value: integer `4294967296`, expected u32"}},
        {"u32 maximum kept", R"({"accepted_tos_version": 4294967295})",
         [](auto const& s) { return s.accepted_tos_version == 4294967295u; }, {}},
        // closed sets
        {"unknown launch behaviour", R"({"launch_behaviour": "minimize"})",
         [](auto const& s) { return s.launch_behaviour == LaunchBehaviour::KeepVisible; },
         {"reset setting `launch_behaviour` to its default: unknown variant `minimize`, expected one of `keep_visible`, "
          "`hide_while_playing`, `close_launcher`"}},
        {"known launch behaviour", R"({"launch_behaviour": "close_launcher"})",
         [](auto const& s) { return s.launch_behaviour == LaunchBehaviour::CloseLauncher; }, {}},
        // nested values reset their whole field
        {"bad layout resets every view state", R"({"view_states": {"a": {"layout": "list"}, "b": {"layout": "tiles"}}})",
         [](auto const& s) { return s.view_states.empty(); },
         {"reset setting `view_states` to its default: unknown variant `tiles`, expected one of `grid`, `list`"}},
        {"profile without a name", R"({"global_game_settings": {"mem_max": 1024}})",
         [defaults](auto const& s) { return s.global_game_settings == defaults.global_game_settings; },
         {"reset setting `global_game_settings` to its default: missing field `name`"}},
        {"profile with a wrong member", R"({"global_game_settings": {"name": "Global", "mem_max": -5}})",
         [defaults](auto const& s) { return s.global_game_settings == defaults.global_game_settings; },
         {"reset setting `global_game_settings` to its default: invalid value: integer `-5`, expected u32"}},
        // accepted as they are
        {"null optional text", R"({"accent_color": null})", [](auto const& s) { return !s.accent_color; }, {}},
        {"unknown key ignored", R"({"favourite_colour": "teal"})", [defaults](auto const& s) { return s == defaults; }, {}},
        {"duplicate key keeps the last value", R"({"theme": "light", "theme": "blue"})",
         [](auto const& s) { return s.theme == "blue"; }, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Warnings warnings;
        auto const settings = read(c.document, &warnings);
        EXPECT_TRUE(c.check(settings));
        EXPECT_EQ(messages(warnings), c.warnings);
    }
}

TEST(SettingsDocument, ADocumentThatIsNotAnObjectGivesAllDefaults)
{
    for (auto const* text : {"[]", "\"settings\"", "3", "true", "null"}) {
        SCOPED_TRACE(text);
        Warnings warnings;
        EXPECT_EQ(read(text, &warnings), LauncherSettings::defaults());
        EXPECT_EQ(messages(warnings), std::vector<std::string>{"settings file is not a JSON object"});
    }
}

TEST(SettingsDocument, ProfileWithOnlyANameLeavesEveryOtherFieldUnsetAndWritesNull)
{
    auto const settings = read(R"({"global_game_settings": {"name": "Global"}})");
    GameSettingsProfile only_name;
    only_name.name = "Global";
    EXPECT_EQ(settings.global_game_settings, only_name);
    auto const written = profile_to_json(settings.global_game_settings);
    EXPECT_EQ(written.dump(), R"({"name":"Global","java_path":null,"resolution":null,"force_fullscreen":null,"mem_max":null,)"
                              R"("launch_args":null,"game_args":null,"launch_env":null,"hook_pre":null,"hook_wrapper":null,)"
                              R"("hook_post":null,"os_extra":null,"browser_update_mode":null,"copy_mod_files":null})");
}

TEST(SettingsDocument, ViewStatesAndExtrasKeepTheirWrittenOrder)
{
    auto const settings = read(R"({
        "view_states": {"zeta": {}, "alpha": {"layout": "list", "sort": "name", "filters": {"z": "1", "a": "2"}}},
        "global_game_settings": {"name": "Global", "os_extra": {"zz": 1, "gpu": "dedicated", "aa": [true]}}
    })");
    auto const written = write_settings_json(settings);
    ASSERT_TRUE(written.has_value());
    // View states sorted by key; an empty entry writes only its layout; filters sorted.
    EXPECT_NE(written->find(R"("view_states": {
    "alpha": {
      "layout": "list",
      "sort": "name",
      "filters": {
        "a": "2",
        "z": "1"
      }
    },
    "zeta": {
      "layout": "grid"
    }
  })"),
              std::string::npos);
    // gpu first, then the other members in the order read.
    EXPECT_NE(written->find(R"("os_extra": {
      "gpu": "dedicated",
      "zz": 1,
      "aa": [
        true
      ]
    })"),
              std::string::npos);
}

TEST(SettingsDocument, VersionUpgradeAllowsParallelClustersForOldLayouts)
{
    struct Case {
        char const* name;
        char const* document;
        bool parallel;
    };
    Case const cases[] = {
        {"version 1 forces parallel runs", R"({"settings_version": 1, "allow_parallel_running_clusters": false})", true},
        {"version 0 forces parallel runs", R"({"settings_version": 0, "allow_parallel_running_clusters": false})", true},
        {"version 2 keeps the choice", R"({"settings_version": 2, "allow_parallel_running_clusters": false})", false},
        {"no version reads as 2", R"({"allow_parallel_running_clusters": false})", false},
        {"a newer version is lowered", R"({"settings_version": 7, "allow_parallel_running_clusters": false})", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = read(c.document);
        apply_version_upgrade(settings);
        EXPECT_EQ(settings.settings_version, 2u);
        EXPECT_EQ(settings.allow_parallel_running_clusters, c.parallel);
    }
}

TEST(SettingsDocument, AFolderPathThatIsNotUnicodeFailsTheWholeWrite)
{
    auto settings = LauncherSettings::defaults();
    settings.data_dir = std::filesystem::path("/data/\xff\xfe");
    auto const written = write_settings_json(settings);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), CoreError::Kind::JsonError);
    EXPECT_EQ(written.error().display(), "Unable to parse JSON: path contains invalid UTF-8 characters");
}

TEST(SettingsDocument, StrictParsingRefusesMarksCommentsAndDeepNesting)
{
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        char const* name;
        std::string text;
        bool parses;
    };
    Case const cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"comment", "{} // note", false},
        {"trailing comma", R"({"theme": "light",})", false},
        {"trailing text", "{} x", false},
        {"white space around", " \n{}\n ", true},
        {"empty text", "", false},
        {"128 levels", nested(128), true},
        {"129 levels", nested(129), false},
        {"brackets inside strings do not count", "[\"" + std::string(200, '[') + "\"]", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_settings_text(c.text).has_value(), c.parses);
    }
    EXPECT_EQ(parse_settings_text("{").error(),
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
              "expected string literal");
}

} // namespace
} // namespace korvel_core::settings
