#include "korvel_app/theme.hpp"

#include <mutex>

namespace korvel_app::theme {

namespace {

std::mutex g_mutex;
Preference g_preference{"dark", std::nullopt};

} // namespace

std::string current_theme_id(std::string_view id) {
    if (id == "grey" || id == "amoled")
        return "dark";
    if (id == "white")
        return "light";
    return std::string(id);
}

void apply_preference(std::string_view theme, std::optional<std::string> accent_color) {
    std::lock_guard lock(g_mutex);
    g_preference = Preference{current_theme_id(theme), std::move(accent_color)};
}

Preference preference() {
    std::lock_guard lock(g_mutex);
    return g_preference;
}

} // namespace korvel_app::theme
