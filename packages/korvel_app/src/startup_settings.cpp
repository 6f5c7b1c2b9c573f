#include "korvel_app/startup_settings.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvel_app {

namespace {

template <typename T> void read_field(nlohmann::json const& document, char const* name, T& field) {
    auto const found = document.find(name);
    if (found == document.end())
        return;
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean())
            field = found->get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (found->is_string())
            field = found->get<std::string>();
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        if (found->is_string())
            field = found->get<std::string>();
    } else if constexpr (std::is_same_v<T, std::optional<std::filesystem::path>>) {
        if (found->is_string())
            field = std::filesystem::path(found->get<std::string>());
    }
}

} // namespace

StartupSettings read_startup_settings(std::filesystem::path const& settings_file) {
    StartupSettings settings;
    std::ifstream in(settings_file, std::ios::binary);
    if (!in)
        return settings;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto const document = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!document.is_object())
        return settings;
    read_field(document, "declined_tos", settings.declined_tos);
    read_field(document, "data_dir", settings.data_dir);
    read_field(document, "log_debug", settings.log_debug);
    read_field(document, "show_tray_icon", settings.show_tray_icon);
    read_field(document, "start_maximized", settings.start_maximized);
    read_field(document, "theme", settings.theme);
    read_field(document, "accent_color", settings.accent_color);
    read_field(document, "language", settings.language);
    read_field(document, "auto_update", settings.auto_update);
    return settings;
}

} // namespace korvel_app
