#pragma once

// Duplicating a theme in the appearance settings: an editable copy named
// "<name> Copy", without an id, saved as a custom theme. A failed save shows
// a toast with the error text.

#include <expected>
#include <korvel_common/runtime.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvel_app::theme {

struct Theme {
    std::optional<std::string> id;
    std::string name;
    // Every other field (fonts, sizes, colours), copied unchanged.
    nlohmann::json rest = nlohmann::json::object();
};

// The loaded themes and the saving of custom themes, as the duplicate task uses them.
class ThemeStore {
public:
    virtual ~ThemeStore() = default;
    virtual std::vector<Theme> loaded_themes() = 0;
    // Gives the theme an id derived from its name and makes it part of the loaded themes.
    virtual korvel_common::Task<std::expected<void, std::string>> save_custom(Theme theme) = 0;
};

class ToastSink {
public:
    virtual ~ToastSink() = default;
    virtual void toast(std::string title, std::string body) = 0;
};

korvel_common::Task<void> duplicate_theme(std::string theme_id, ThemeStore& store, ToastSink& toasts);

} // namespace korvel_app::theme
