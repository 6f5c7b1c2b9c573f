#include "korvel_app/theme_duplication.hpp"

#include "korvel_app/i18n.hpp"
#include "korvel_app/theme.hpp"

#include <algorithm>

namespace korvel_app::theme {

korvel_common::Task<void> duplicate_theme(std::string theme_id, ThemeStore& store, ToastSink& toasts) {
    auto const id = current_theme_id(theme_id);
    auto const themes = store.loaded_themes();
    if (themes.empty())
        co_return;
    auto const found = std::ranges::find_if(themes, [&](Theme const& theme) { return theme.id == id; });
    Theme copy = found != themes.end() ? *found : themes.front();
    copy.name += " Copy";
    copy.id.reset();
    auto saved = co_await store.save_custom(std::move(copy));
    if (!saved)
        toasts.toast(std::string(i18n::translate("korvel.settings.appearance.theme.duplicate_failed")),
                     saved.error());
}

} // namespace korvel_app::theme
