#include <algorithm>
#include <gtest/gtest.h>
#include <korvel_app/i18n.hpp>
#include <korvel_testing/log_capture.hpp>

namespace {

using korvel_app::i18n::fill_placeholders;
using korvel_app::i18n::translate;

TEST(Translations, EveryKeyOfTheTableIsBuiltIn) {
    EXPECT_EQ(korvel_app::i18n::english_key_count(), 2610u);
    EXPECT_EQ(translate("korvel.events.launcher_failed"), "Launcher failed to start");
    EXPECT_EQ(translate("korvel.common.try_again"), "Try again");
    EXPECT_EQ(translate("korvel.not_found.title"), "404 - Not Found");
}

TEST(Translations, TheBrandingOverlayReplacesTheEnglishText) {
    EXPECT_EQ(translate("korvel.tray.open"), "Open Brindlecourt");
    EXPECT_EQ(translate("korvel.actions.relocate.not_ready"), "Brindlecourt is not ready yet: %s");
    EXPECT_EQ(translate("korvel.routes.settings_changelog"), "About Brindlecourt");
}

TEST(Translations, AMissingKeyComesBackItselfAndWarnsOnEveryLookup) {
    korvel_testing::LogCapture capture("warn");
    EXPECT_EQ(translate("korvel.nowhere.key"), "korvel.nowhere.key");
    EXPECT_EQ(translate("korvel.nowhere.key"), "korvel.nowhere.key");
    auto const lines = capture.lines();
    auto const warnings = std::ranges::count_if(lines, [](std::string const& line) {
        return line.find("korvel_app::i18n: Missing translation key 'korvel.nowhere.key'") !=
               std::string::npos;
    });
    EXPECT_EQ(warnings, 2);
}

TEST(Translations, LookupsReturnTheSameStoredTextEveryTime) {
    auto const first = translate("korvel.tray.quit");
    auto const second = translate("korvel.tray.quit");
    EXPECT_EQ(first.data(), second.data());
}

TEST(Translations, PlaceholdersFillSequentiallyPositionallyAndKeepOtherPercents) {
    struct Case {
        char const* name;
        std::string_view template_text;
        std::vector<std::string> values;
        char const* expected;
    };
    Case const cases[] = {
        {"percent sign", translate("korvel.onboarding.language.localized"), {"100"}, "100% localized"},
        {"positional",
         translate("korvel.cluster.bisect.question.suggestion.body"),
         {"Sodium", "Iris"},
         "Sodium was off for this launch, and the crash looks like Iris needs it. If you keep it on, this "
         "launch "
         "doesn't count and you try again."},
        {"positional swapped",
         translate("korvel.cluster.bisect.question.suggestion.body"),
         {"Iris", "Sodium"},
         "Iris was off for this launch, and the crash looks like Sodium needs it. If you keep it on, this "
         "launch "
         "doesn't count and you try again."},
        {"missing sequential value dropped", "a %s b %s c", {"1"}, "a 1 b  c"},
        {"extra values ignored", "%s", {"1", "2"}, "1"},
        {"positional zero dropped", "[%0$s]", {"x"}, "[]"},
        {"positional beyond values dropped", "[%3$s]", {"x"}, "[]"},
        {"positional with plus", "[%+1$s]", {"x"}, "[x]"},
        {"positional keeps the sequential index", "%2$s %s %s", {"a", "b"}, "b a b"},
        {"percent at the end kept", "50%", {}, "50%"},
        {"percent before blank kept", "50% off", {}, "50% off"},
        {"percent without dollar kept", "%d items", {"x"}, "%d items"},
        {"non-number before dollar kept", "%x$s", {"v"}, "%x$s"},
        {"huge position is no number", "%99999999999999999999999$s", {"v"}, "%99999999999999999999999$s"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill_placeholders(c.template_text, c.values), c.expected);
    }
    EXPECT_EQ(korvel_app::i18n::translate_with("korvel.actions.bundle_added", {"Sodium"}), "Added Sodium");
}

TEST(Translations, EveryLanguageShowsEnglishAndOnlyNoCodeHasAShare) {
    korvel_app::i18n::set_language("de_DE");
    EXPECT_EQ(translate("korvel.routes.clusters"), "Versions");
    EXPECT_EQ(korvel_app::i18n::localized_percent(std::nullopt), 100u);
    EXPECT_EQ(korvel_app::i18n::localized_percent("de_DE"), std::nullopt);
    korvel_app::i18n::set_language(std::nullopt);
}

TEST(Translations, TheDateLocaleIsThePreferredLanguageWhenKnownElseEnUs) {
    struct Case {
        char const* name;
        std::optional<std::string_view> preferred;
        char const* expected;
    };
    Case const cases[] = {
        {"dash becomes underscore", "en-GB", "en_GB"},
        {"exact name", "pt_BR", "pt_BR"},
        {"unknown name", "xx_YY", "en_US"},
        {"case-sensitive", "en_gb", "en_US"},
        {"no preferred language", std::nullopt, "en_US"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korvel_app::i18n::locale_for_language(c.preferred), c.expected);
    }
}

TEST(Translations, RenderingSubscribesTheBoundRevisionStateOnThisThreadOnly) {
    struct Counter final : korvel_app::i18n::RevisionState {
        mutable int reads = 0;
        void read() const override { ++reads; }
    };
    auto const state = std::make_shared<Counter>();
    korvel_app::i18n::bind_revision_state(state);
    (void)translate("korvel.tray.quit");
    std::thread([] { (void)translate("korvel.tray.quit"); }).join();
    EXPECT_EQ(state->reads, 1);
    korvel_app::i18n::bind_revision_state({});
}

} // namespace
