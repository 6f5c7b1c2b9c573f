#include "korvel_core/state/state.hpp"

#include <korvel_common/log.hpp>

#include <array>
#include <mutex>

namespace korvel_core::state {

namespace {

constexpr std::string_view TARGET = "korvel_core::state";

// The once-only cell. Reads after the first install need no more than the
// lock's fast path; the cell never changes again outside tests.
std::mutex g_cell_mutex;
std::shared_ptr<State> g_installed;

korvel_common::Task<CoreResult<void>> run_step(StartupStep const& step, StartupContext& context)
{
    if (!step)
        co_return CoreResult<void>{};
    auto running = step(context);
    co_return co_await std::move(running);
}

} // namespace

State::State(CoreFolders folders, korvel_events::EventBus bus, std::unique_ptr<settings::SettingsStore> settings,
             ServiceRegistry services, std::vector<ApiConfigSink> sinks, settings::ApiConfig config)
    : m_folders(std::move(folders))
    , m_bus(std::move(bus))
    , m_settings(std::move(settings))
    , m_api_config(std::move(config))
    , m_services(std::move(services))
    , m_api_config_sinks(std::move(sinks))
{}

korvel_common::Task<CoreResult<std::shared_ptr<State>>> State::create(CoreFolders folders, korvel_events::EventBus bus,
                                                                      StartupHooks hooks)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "new");
    // 1: the database path needs a data root.
    if (folders.root.empty() || folders.home.empty())
        co_return std::unexpected(CoreError::paths());

    ServiceRegistry services;
    StartupContext context{folders, bus, services};
    // 2 to 5.
    std::array<StartupStep const*, 4> const early{&hooks.open_database, &hooks.build_http, &hooks.build_providers,
                                                  &hooks.build_limiter};
    for (auto const* step : early) {
        auto done = co_await run_step(*step, context);
        if (!done)
            co_return std::unexpected(std::move(done).error());
    }

    // 6: the settings load never fails; a damaged file is handled inside it.
    auto loaded = co_await settings::load_settings(folders.home, bus);
    auto store = std::make_unique<settings::SettingsStore>(folders.home, loaded.settings);
    context.settings = &loaded.settings;

    // 7, 8: consent and endpoints are in place before any service sends a request.
    if (hooks.set_consent_declined)
        hooks.set_consent_declined(loaded.settings.declined_tos);
    auto config = settings::api_config_from_settings(loaded.settings);
    for (auto const& sink : hooks.api_config_sinks)
        sink(config);

    // 9 to 11.
    std::array<StartupStep const*, 3> const late{&hooks.build_accounts, &hooks.build_shared_handles,
                                                 &hooks.build_versions};
    for (auto const* step : late) {
        auto done = co_await run_step(*step, context);
        if (!done)
            co_return std::unexpected(std::move(done).error());
    }

    auto state = std::make_shared<State>(std::move(folders), std::move(bus), std::move(store), std::move(services),
                                         std::move(hooks.api_config_sinks), std::move(config));
    co_return state;
}

void State::publish_api_config(settings::ApiConfig config)
{
    m_api_config.publish(std::move(config));
    auto const current = m_api_config.current();
    for (auto const& sink : m_api_config_sinks)
        sink(*current);
}

std::shared_ptr<State> State::install(std::shared_ptr<State> state)
{
    std::lock_guard lock(g_cell_mutex);
    if (g_installed) {
        KORVEL_WARN(TARGET, "launcher state was already installed; keeping the first");
        return state;
    }
    g_installed = state;
    return state;
}

CoreResult<std::shared_ptr<State>> State::get()
{
    std::lock_guard lock(g_cell_mutex);
    if (!g_installed)
        return std::unexpected(CoreError::not_initialized());
    return g_installed;
}

void reset_installed_state_for_tests()
{
    std::lock_guard lock(g_cell_mutex);
    g_installed.reset();
}

korvel_common::Task<CoreResult<void>> save_settings_and_apply(State& state, settings::LauncherSettings edited)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_core::settings::store", "save_settings_and_apply");
    auto saving = state.settings().replace_and_save(std::move(edited));
    auto saved = co_await std::move(saving);
    if (!saved)
        co_return saved;
    state.publish_api_config(settings::api_config_from_settings(state.settings().snapshot()));
    co_return CoreResult<void>{};
}

} // namespace korvel_core::state
