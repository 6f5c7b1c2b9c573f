#include "korvel_core/logger.hpp"

#include <korvel_testing/log_capture.hpp>

#include <gtest/gtest.h>

namespace korvel_core::logger {
namespace {

class LoggerTest : public ::testing::Test {
protected:
    ~LoggerTest() override { reset_for_tests(); }
    korvel_testing::LogCapture capture{"trace"};
};

TEST_F(LoggerTest, ReloadBeforeTheSetUpFailsAndStoresNothing)
{
    auto const reloaded = reload_filter("debug");
    ASSERT_FALSE(reloaded.has_value());
    EXPECT_EQ(reloaded.error().display(), "the logger has not been initialized");
    EXPECT_EQ(current_directives(), std::nullopt);
}

TEST_F(LoggerTest, MalformedDirectivesAreRefusedAndTheFilterStays)
{
    ASSERT_TRUE(init_reloadable_filter("debug").has_value());
    auto const reloaded = reload_filter("info,korvel_core=loud");
    ASSERT_FALSE(reloaded.has_value());
    EXPECT_EQ(reloaded.error().display(), "invalid log filter directives: unknown log level 'loud'");
    EXPECT_EQ(current_directives(), "debug");
    EXPECT_TRUE(korvel_common::log::enabled(korvel_common::log::Level::Debug, "korvel_core"));
}

TEST_F(LoggerTest, ReloadingToInfoStopsDebugLinesAtOnce)
{
    ASSERT_TRUE(init_reloadable_filter("debug").has_value());
    KORVEL_DEBUG("korvel_core", "before");
    ASSERT_TRUE(reload_filter("info").has_value());
    KORVEL_DEBUG("korvel_core", "after");
    EXPECT_TRUE(capture.contains("before"));
    EXPECT_FALSE(capture.contains("after"));
    EXPECT_TRUE(capture.contains("korvel_core::logger: log filter reloaded directives=info"));
    EXPECT_EQ(current_directives(), "info");
}

} // namespace
} // namespace korvel_core::logger
