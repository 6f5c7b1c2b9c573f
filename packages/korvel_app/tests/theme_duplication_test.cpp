#include <gtest/gtest.h>
#include <korvel_app/theme_duplication.hpp>
#include <korvel_testing/runtime.hpp>

namespace {

namespace theme = korvel_app::theme;

struct FakeThemes final : theme::ThemeStore {
    std::vector<theme::Theme> loaded_themes() override { return themes; }
    korvel_common::Task<std::expected<void, std::string>> save_custom(theme::Theme copy) override {
        saved.push_back(copy);
        if (failure)
            co_return std::unexpected(*failure);
        co_return std::expected<void, std::string>{};
    }
    std::vector<theme::Theme> themes = {
        {"dark", "Dark", {{"background", "#000"}}},
        {"light", "Light", {}},
        {"custom-dark-copy", "Dark Copy", {}},
    };
    std::vector<theme::Theme> saved;
    std::optional<std::string> failure;
};

struct Toasts final : theme::ToastSink {
    void toast(std::string title, std::string body) override {
        shown.emplace_back(std::move(title), std::move(body));
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

using ThemeDuplication = korvel_testing::RuntimeTest;

TEST_F(ThemeDuplication, TheCopyIsNamedAfterTheResolvedThemeWithoutAnId) {
    struct Case {
        char const* name;
        char const* id;
        char const* copy_name;
    };
    Case const cases[] = {
        {"legacy grey is dark", "grey", "Dark Copy"},
        {"legacy white is light", "white", "Light Copy"},
        {"a copy gets a second Copy", "custom-dark-copy", "Dark Copy Copy"},
        {"unknown id takes the first theme", "gone", "Dark Copy"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeThemes store;
        Toasts toasts;
        run(theme::duplicate_theme(c.id, store, toasts));
        ASSERT_EQ(store.saved.size(), 1u);
        EXPECT_EQ(store.saved[0].name, c.copy_name);
        EXPECT_EQ(store.saved[0].id, std::nullopt);
        EXPECT_TRUE(toasts.shown.empty());
    }
    FakeThemes store;
    Toasts toasts;
    run(theme::duplicate_theme("amoled", store, toasts));
    EXPECT_EQ(store.saved[0].rest, store.themes[0].rest);
}

TEST_F(ThemeDuplication, AFailedSaveShowsAToastWithTheErrorText) {
    FakeThemes store;
    store.failure = "the themes folder is read-only";
    Toasts toasts;
    run(theme::duplicate_theme("dark", store, toasts));
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].first, "Couldn't duplicate the theme");
    EXPECT_EQ(toasts.shown[0].second, "the themes folder is read-only");
}

} // namespace
