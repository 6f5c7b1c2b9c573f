#pragma once

// The core state: everything the services of the core share, built once per
// process in a fixed order and installed in a process-wide once-only cell.
//
// The services of later subsystems (database pool, HTTP service, accounts,
// version catalogue, Java runtime store, ...) plug into the start-up through
// StartupHooks, each at its fixed place in the order, and keep their objects
// in the state's service registry. A hook left empty is a subsystem that is
// not part of this build yet.

#include "korvel_core/error.hpp"
#include "korvel_core/folders.hpp"
#include "korvel_core/settings/api_config.hpp"
#include "korvel_core/settings/store.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_events/bus.hpp>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace korvel_core::state {

// Shared service objects by type. Filled during start-up only, read-only after.
class ServiceRegistry {
public:
    template<typename T>
    void put(std::shared_ptr<T> service)
    {
        m_services[std::type_index(typeid(T))] = std::move(service);
    }
    // The service of that type, or null when the subsystem is not there.
    template<typename T>
    std::shared_ptr<T> get() const
    {
        auto it = m_services.find(std::type_index(typeid(T)));
        if (it == m_services.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

struct StartupContext {
    CoreFolders const& folders;
    korvel_events::EventBus const& bus;
    ServiceRegistry& services;
    // Set from step 6 on.
    settings::LauncherSettings const* settings = nullptr;
};

using StartupStep = std::function<korvel_common::Task<CoreResult<void>>(StartupContext&)>;
using ApiConfigSink = std::function<void(settings::ApiConfig const&)>;

// The places where other subsystems join the start-up, in the order they run.
struct StartupHooks {
    // 2: open and migrate the database (fails the start-up with DbError).
    StartupStep open_database;
    // 3: the HTTP service (fails with RequestError).
    StartupStep build_http;
    // 4, 5: content providers and the keyed limiter (cannot fail).
    StartupStep build_providers;
    StartupStep build_limiter;
    // 7: the terms-consent flag of the HTTP service.
    std::function<void(bool declined)> set_consent_declined;
    // 8: receivers of every published API configuration (cosmetics client,
    // HTTP service endpoints), also after saves that apply settings.
    std::vector<ApiConfigSink> api_config_sinks;
    // 9: the account service (fails with AuthError).
    StartupStep build_accounts;
    // 10: Java runtime store, Discord worker, database lock, registries (cannot fail).
    StartupStep build_shared_handles;
    // 11: the version catalogue from its cached files (cannot fail).
    StartupStep build_versions;
};

class State {
public:
    // Builds the state in the fixed order: database, HTTP service, providers,
    // limiter, settings, consent flag, API configuration, accounts, shared
    // handles, version catalogue. Fails with the error of the first step that
    // fails; whatever was built before is dropped.
    static korvel_common::Task<CoreResult<std::shared_ptr<State>>> create(CoreFolders folders, korvel_events::EventBus bus,
                                                                          StartupHooks hooks);

    // Stores the state in the process-wide cell when it is empty; a second
    // state is not stored ("launcher state was already installed; keeping the
    // first" is logged). Returns the given state either way.
    static std::shared_ptr<State> install(std::shared_ptr<State> state);
    // The installed state, or NotInitialized.
    static CoreResult<std::shared_ptr<State>> get();

    CoreFolders const& folders() const { return m_folders; }
    korvel_events::EventBus const& bus() const { return m_bus; }
    settings::SettingsStore& settings() { return *m_settings; }
    settings::ApiConfigCell& api_config() { return m_api_config; }
    ServiceRegistry const& services() const { return m_services; }

    // Makes the configuration current and hands it to every sink.
    void publish_api_config(settings::ApiConfig config);

    State(CoreFolders folders, korvel_events::EventBus bus, std::unique_ptr<settings::SettingsStore> settings,
          ServiceRegistry services, std::vector<ApiConfigSink> sinks, settings::ApiConfig config);

private:
    CoreFolders m_folders;
    korvel_events::EventBus m_bus;
    std::unique_ptr<settings::SettingsStore> m_settings;
    settings::ApiConfigCell m_api_config;
    ServiceRegistry m_services;
    std::vector<ApiConfigSink> m_api_config_sinks;
};

// Saves a record edited by the GUI and, only when the save succeeded, applies
// its API settings to the running core. The core's record becomes the saved one.
korvel_common::Task<CoreResult<void>> save_settings_and_apply(State& state, settings::LauncherSettings edited);

// Empties the process-wide cell; for tests that install states.
void reset_installed_state_for_tests();

} // namespace korvel_core::state
