#pragma once

// The GUI's theme preference, recorded on the main thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvel_app::theme {

// "grey" and "amoled" read as "dark", "white" as "light"; other ids unchanged.
std::string current_theme_id(std::string_view id);

struct Preference {
    std::string theme;
    std::optional<std::string> accent_color;
};

void apply_preference(std::string_view theme, std::optional<std::string> accent_color);
Preference preference();

} // namespace korvel_app::theme
