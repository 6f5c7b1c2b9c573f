#include "korvel_core/error.hpp"

#include <gtest/gtest.h>

namespace korvel_core {
namespace {

TEST(CoreError, TextsOfTheCoreOwnVariants)
{
    struct Case {
        char const* name;
        CoreError error;
        char const* display;
        char const* debug;
    };
    Case const cases[] = {
        {"empty reason keeps the space", CoreError::invalid_settings_profile(""), "invalid settings profile: ",
         "InvalidSettingsProfile { reason: \"\" }"},
        {"bus closed is carried unchanged", CoreError(korvel_events::EventError::bus_closed()), "the event bus is closed",
         "EventError(BusClosed)"},
        {"paths", CoreError::paths(), "Could not resolve launcher data directory", "PathsError(DataDirUnavailable)"},
        {"not initialized", CoreError::not_initialized(), "launcher core is not initialized", "NotInitialized"},
        {"already initialized", CoreError::already_initialized(), "launcher core is already initialized",
         "AlreadyInitialized"},
        {"json", CoreError::json("expected value at line 1 column 1"),
         "Unable to parse JSON: expected value at line 1 column 1", "JsonError(\"expected value at line 1 column 1\")"},
        {"minecraft", CoreError::minecraft("gone"), "minecraft: gone", "Minecraft(\"gone\")"},
        {"share not screened", CoreError::share_not_screened(), "Korvel exports are not checked for improvements",
         "ShareNotScreened"},
        {"platform I/O", CoreError(korvel_common::IoError::background_task_failed()), "background task failed",
         "StdIoError(Custom { kind: Other, error: \"background task failed\" })"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(CoreError, CarriedErrorsKeepTheirTextExceptSqlWhichSaysWhatFailed)
{
    auto const inner = std::make_shared<CoreError>(CoreError::minecraft("x"));
    EXPECT_EQ(CoreError::carrying(CoreError::Kind::SqlError, inner).display(), "Database execution failed: minecraft: x");
    EXPECT_EQ(CoreError::carrying(CoreError::Kind::DbError, inner).display(), "minecraft: x");
    EXPECT_EQ(core_error_kind_name(CoreError::Kind::ShareNotScreened), "ShareNotScreened");
    EXPECT_EQ(static_cast<int>(CoreError::Kind::ShareNotScreened), 26);
}

} // namespace
} // namespace korvel_core
