#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <korvel_app/logger.hpp>
#include <korvel_common/log.hpp>
#include <korvel_testing/temp_dir.hpp>

namespace {

namespace log = korvel_common::log;
using korvel_app::logger::DebugVariant;

struct LoggerTest : ::testing::Test {
    ~LoggerTest() override { korvel_app::logger::reset_for_tests(); }

    korvel_app::logger::Installed install(DebugVariant debug, std::optional<std::string> filter,
                                          std::optional<std::string> no_color = std::nullopt,
                                          std::FILE* errors = stderr) {
        auto installed = korvel_app::logger::init(korvel_app::logger::Options{
            .debug = debug,
            .logs_folder = temp / "logs",
            .filter_variable_value = std::optional(filter),
            .no_color_value = std::optional(no_color),
            .error_stream = errors,
            .console = false,
        });
        EXPECT_TRUE(installed.has_value());
        return *installed;
    }

    korvel_testing::TempDir temp;
};

TEST_F(LoggerTest, TheDefaultFilterLetsOwnPackagesThroughAtTheOwnLevelAndOthersAtTheBaseLevel) {
    struct Case {
        char const* name;
        DebugVariant debug;
        log::Level level;
        char const* target;
        bool enabled;
    };
    Case const cases[] = {
        {"normal drops own debug", DebugVariant::No, log::Level::Debug, "korvel_core", false},
        {"normal keeps own info", DebugVariant::No, log::Level::Info, "korvel_core::state", true},
        {"normal drops http client info", DebugVariant::No, log::Level::Info, "curl", false},
        {"normal drops entry info", DebugVariant::No, log::Level::Info, "Brindlecourt", false},
        {"normal keeps entry warn", DebugVariant::No, log::Level::Warn, "Brindlecourt", true},
        {"debug keeps vellaio debug", DebugVariant::Yes, log::Level::Debug, "vellaio::file", true},
        {"debug keeps unlisted info", DebugVariant::Yes, log::Level::Info, "somewhere_else", true},
        {"debug holds noisy libraries at warn", DebugVariant::Yes, log::Level::Info, "curl", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const filter = log::Filter::parse(korvel_app::logger::default_filter_text(c.debug));
        ASSERT_TRUE(filter.has_value());
        EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled);
    }
}

TEST_F(LoggerTest, TheFilterVariableOverridesUnlessBlankAndAnUnparseableOneFallsBackToTheNormalDefault) {
    struct Case {
        char const* name;
        DebugVariant debug;
        std::optional<std::string> variable;
        std::string expected_filter;
        char const* error_line;
    };
    Case const cases[] = {
        {"unset", DebugVariant::Yes, std::nullopt, korvel_app::logger::default_filter_text(DebugVariant::Yes),
         ""},
        {"blank counts as unset", DebugVariant::No, "  \t",
         korvel_app::logger::default_filter_text(DebugVariant::No), ""},
        {"value used untrimmed", DebugVariant::No, " korvel_app=trace", " korvel_app=trace", ""},
        {"unparseable falls back to normal even in debug", DebugVariant::Yes, "korvel_app=loud",
         korvel_app::logger::default_filter_text(DebugVariant::No),
         "ignoring unparseable KORVEL_LOG filter: unknown log level 'loud'\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* errors = std::tmpfile();
        auto const installed = install(c.debug, c.variable, std::nullopt, errors);
        std::rewind(errors);
        char buffer[256] = {};
        auto const length = std::fread(buffer, 1, sizeof buffer - 1, errors);
        std::fclose(errors);
        EXPECT_EQ(installed.filter_text, c.expected_filter);
        EXPECT_EQ(korvel_app::logger::current_filter(), c.expected_filter);
        EXPECT_EQ(std::string(buffer, length), c.error_line);
        korvel_app::logger::reset_for_tests();
    }
}

TEST_F(LoggerTest, NoColorTurnsConsoleColoursOffOnlyWhenNotEmpty) {
    EXPECT_TRUE(install(DebugVariant::No, std::nullopt, std::nullopt).console_colours);
    korvel_app::logger::reset_for_tests();
    EXPECT_TRUE(install(DebugVariant::No, std::nullopt, "").console_colours);
    korvel_app::logger::reset_for_tests();
    EXPECT_FALSE(install(DebugVariant::No, std::nullopt, "1").console_colours);
}

TEST_F(LoggerTest, TheLogFileGetsTheBannerAndEventsWithoutColourCodes) {
    auto const installed = install(DebugVariant::No, std::nullopt);
    KORVEL_WARN("korvel_core::state", "something odd", {"cluster_id", "4"});
    KORVEL_INFO("curl", "dropped by the filter");
    auto const text = korvel_testing::read_text(installed.log_file);
    EXPECT_NE(text.find(" info korvel_app::logger: writing logs to file path=" + installed.log_file.string()),
              std::string::npos);
    EXPECT_NE(text.find("korvel_app::logger: Brindlecourt v1.0.0 (release) on linux x86_64\n"),
              std::string::npos);
    EXPECT_NE(text.find(" warning korvel_core::state: something odd cluster_id=4\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped by the filter"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(installed.log_file.parent_path(), temp / "logs");
}

TEST_F(LoggerTest, ReloadReplacesTheFilterAndBadDirectivesChangeNothing) {
    EXPECT_EQ(korvel_app::logger::reload_filter("info"), korvel_app::logger::ReloadOutcome::NotSetUp);
    install(DebugVariant::No, std::nullopt);
    auto const before = korvel_app::logger::current_filter();
    auto const bad = korvel_app::logger::reload_filter("korvel_app=noisy");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "unknown log level 'noisy'");
    EXPECT_EQ(korvel_app::logger::current_filter(), before);
    EXPECT_EQ(korvel_app::logger::reload_filter("debug"), korvel_app::logger::ReloadOutcome::Reloaded);
    EXPECT_EQ(korvel_app::logger::current_filter(), "debug");
    EXPECT_TRUE(log::enabled(log::Level::Debug, "curl"));
}

TEST_F(LoggerTest, AnUncreatableLogsFolderIsAnErrorNamingIt) {
    korvel_testing::write_text(temp / "logs", "a file where the folder should be");
    auto const installed = korvel_app::logger::init(korvel_app::logger::Options{
        .debug = DebugVariant::No,
        .logs_folder = temp / "logs" / "inner",
        .filter_variable_value = std::optional<std::string>(),
        .no_color_value = std::optional<std::string>(),
        .error_stream = stderr,
        .console = false,
    });
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().display(), "could not create the logs folder " +
                                               (temp / "logs" / "inner").string() +
                                               ": Not a directory (os error 20)");
    korvel_app::logger::Options without_folder;
    without_folder.console = false;
    auto const no_folder = korvel_app::logger::init(without_folder);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().display(), "the data folder could not be resolved");
}

TEST(LogFileName, IsTheLocalTimeWithFractionAndOffsetAndHoldsNoColon) {
    using namespace std::chrono;
    auto const time = sys_days{2025y / March / 14} + 8h + 26min + 53s + nanoseconds(589793200);
    struct Case {
        char const* name;
        minutes offset;
        system_clock::time_point time;
        char const* expected;
    };
    Case const cases[] = {
        {"east of utc", 60min, time_point_cast<system_clock::duration>(time),
         "2025-03-14T09-26-53.5897932+01-00.log"},
        {"west of utc", -330min, time_point_cast<system_clock::duration>(time),
         "2025-03-14T02-56-53.5897932-05-30.log"},
        {"whole second", 0min, time_point_cast<system_clock::duration>(sys_days{2025y / March / 14}),
         "2025-03-14T00-00-00+00-00.log"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korvel_app::logger::log_file_name(c.time, c.offset), c.expected);
    }
    auto const a = korvel_app::logger::log_file_name(time_point_cast<system_clock::duration>(time), 0min);
    auto const b =
        korvel_app::logger::log_file_name(time_point_cast<system_clock::duration>(time + 1ms), 0min);
    EXPECT_NE(a, b);
}

} // namespace
