#include "korvel_core/state/state.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace korvel_core::state {
namespace {

using korvel_common::Task;

struct FakePool {
    std::string path;
};

class StateTest : public korvel_testing::RuntimeTest {
protected:
    ~StateTest() override { reset_installed_state_for_tests(); }

    // A hook that records its place in the order and then succeeds or fails.
    StartupStep step(std::string name, std::optional<CoreError> failure = std::nullopt)
    {
        return [this, name, failure](StartupContext& context) -> Task<CoreResult<void>> {
            order.push_back(name + (context.settings ? "+settings" : ""));
            if (failure)
                co_return std::unexpected(*failure);
            co_return CoreResult<void>{};
        };
    }

    StartupHooks recording_hooks()
    {
        StartupHooks hooks;
        hooks.open_database = [this](StartupContext& context) -> Task<CoreResult<void>> {
            order.push_back("database");
            context.services.put(std::make_shared<FakePool>(FakePool{context.folders.database_path().string()}));
            co_return CoreResult<void>{};
        };
        hooks.build_http = step("http");
        hooks.build_providers = step("providers");
        hooks.build_limiter = step("limiter");
        hooks.set_consent_declined = [this](bool declined) { order.push_back(declined ? "consent declined" : "consent"); };
        hooks.api_config_sinks.push_back([this](settings::ApiConfig const& config) { order.push_back("endpoints " + config.gild_endpoint); });
        hooks.build_accounts = step("accounts");
        hooks.build_shared_handles = step("shared handles");
        hooks.build_versions = step("versions");
        return hooks;
    }

    CoreFolders folders() const { return CoreFolders{home.path(), home.path()}; }

    korvel_testing::TempDir home;
    std::vector<std::string> order;
    std::pair<korvel_events::EventBus, korvel_events::EventReceiver> channel = korvel_events::bus::channel();
};

TEST_F(StateTest, StartUpRunsItsStepsInTheFixedOrderWithSettingsBeforeAccounts)
{
    korvel_testing::write_text(home / "settings.json",
                               R"({"declined_tos": true, "custom_gild_endpoint": "https://gild.example//"})");
    auto state = run(State::create(folders(), channel.first, recording_hooks()));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(order, (std::vector<std::string>{"database", "http", "providers", "limiter", "consent declined",
                                               "endpoints https://gild.example", "accounts+settings",
                                               "shared handles+settings", "versions+settings"}));
    EXPECT_EQ((*state)->settings().snapshot().declined_tos, true);
    EXPECT_EQ((*state)->api_config().current()->gild_endpoint, "https://gild.example");
    EXPECT_EQ((*state)->services().get<FakePool>()->path, (home / "user_data.db").string());
}

TEST_F(StateTest, AFailingDatabaseStopsTheStartUpBeforeTheSettingsAreRead)
{
    auto hooks = recording_hooks();
    hooks.open_database = step("database", CoreError::paths());
    auto state = run(State::create(folders(), channel.first, std::move(hooks)));
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().display(), "Could not resolve launcher data directory");
    EXPECT_EQ(order, std::vector<std::string>{"database"});
}

TEST_F(StateTest, AFailingAccountLoadFailsTheStartUpWithItsError)
{
    auto hooks = recording_hooks();
    hooks.build_accounts = step("accounts", CoreError::carrying(CoreError::Kind::AuthError,
                                                                 std::make_shared<CoreError>(CoreError::paths())));
    auto state = run(State::create(folders(), channel.first, std::move(hooks)));
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error().kind(), CoreError::Kind::AuthError);
    EXPECT_EQ(state.error().display(), "Could not resolve launcher data directory");
    EXPECT_EQ(order.back(), "accounts+settings");
}

TEST_F(StateTest, ADamagedSettingsFileNeverFailsTheStartUp)
{
    korvel_testing::write_text(home / "settings.json", "{ not json");
    auto state = run(State::create(folders(), channel.first, StartupHooks{}));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)->settings().snapshot(), settings::LauncherSettings::defaults());
    EXPECT_TRUE(std::filesystem::exists(home / "settings.json.corrupt"));
}

TEST_F(StateTest, GetFailsUntilInstalledAndASecondInstallKeepsTheFirst)
{
    auto const before = State::get();
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().display(), "launcher core is not initialized");

    auto first = run(State::create(folders(), channel.first, StartupHooks{}));
    auto second = run(State::create(folders(), channel.first, StartupHooks{}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(State::install(*first), *first);
    korvel_testing::LogCapture capture("warn");
    EXPECT_EQ(State::install(*second), *second);
    EXPECT_TRUE(capture.contains("korvel_core::state: launcher state was already installed; keeping the first"));
    EXPECT_EQ(*State::get(), *first);
}

TEST_F(StateTest, SettingsAreAppliedOnlyAfterASuccessfulSave)
{
    auto state = run(State::create(folders(), channel.first, recording_hooks()));
    ASSERT_TRUE(state.has_value());
    auto edited = (*state)->settings().snapshot();
    edited.curseforge_api_key = "  personal-key  ";
    ASSERT_TRUE(run(save_settings_and_apply(**state, edited)).has_value());
    EXPECT_EQ((*state)->api_config().current()->curseforge_api_key, "personal-key");

    // A save that fails applies nothing.
    std::filesystem::remove_all(home.path());
    korvel_testing::write_text(home.path(), "a file where the home folder was");
    edited.curseforge_api_key = "other-key";
    auto const failed = run(save_settings_and_apply(**state, edited));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ((*state)->api_config().current()->curseforge_api_key, "personal-key");
}

TEST(ApiConfig, OverridesAreTrimmedAndBlankOnesKeepTheBuiltInValues)
{
    auto base = settings::ApiConfig::defaults();
    base.modrinth_token = "previous";
    struct Case {
        char const* name;
        std::optional<std::string> curseforge, modrinth, api, meta, gild;
        std::function<bool(settings::ApiConfig const&)> check;
    };
    Case const cases[] = {
        {"blank key keeps the built-in key", "   ", {}, {}, {}, {},
         [&](auto const& c) { return c.curseforge_api_key == base.curseforge_api_key; }},
        {"key used without its blanks", "\u00a0 abc \t", {}, {}, {}, {}, [](auto const& c) { return c.curseforge_api_key == "abc"; }},
        {"absent token removes the previous one", {}, {}, {}, {}, {}, [](auto const& c) { return !c.modrinth_token; }},
        {"empty token removes it too", {}, "", {}, {}, {}, [](auto const& c) { return !c.modrinth_token; }},
        {"token trimmed", {}, " mrp_1 ", {}, {}, {}, [](auto const& c) { return c.modrinth_token == "mrp_1"; }},
        {"data host loses trailing slashes", {}, {}, {}, "https://meta.example///", {},
         [](auto const& c) { return c.data_host_url == "https://meta.example"; }},
        {"backend keeps its slash", {}, {}, "https://api.example/", {}, {},
         [](auto const& c) { return c.backend_endpoint == "https://api.example/"; }},
        {"cosmetics loses both slashes", {}, {}, {}, {}, "https://gild.example//",
         [](auto const& c) { return c.gild_endpoint == "https://gild.example"; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.check(base.with_overrides(c.curseforge, c.modrinth, c.api, c.meta, c.gild)));
    }
}

TEST(ApiConfig, WithoutAnyKeyCurseForgeReportsWhatToDo)
{
    settings::ApiConfig config;
    auto const key = config.curseforge_key();
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), "No CurseForge API key is configured. Enter your own CurseForge API key in the settings to "
                           "use CurseForge.");
}

} // namespace
} // namespace korvel_core::state
