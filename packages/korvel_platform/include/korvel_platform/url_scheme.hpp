#pragma once

// Registers the launcher as the current user's handler of a URL scheme, so
// that a link "<scheme>://…" starts it with the link as one argument.
//
// Linux: a desktop entry "<app id>.desktop" in $XDG_DATA_HOME/applications
// with Exec="<exe>" %u and MimeType=x-scheme-handler/<scheme>, made the
// default in $XDG_CONFIG_HOME/mimeapps.list (other lines kept). Windows: the
// keys under HKCU\Software\Classes\<scheme>. Nothing is written when the
// registered command already names `exe`.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace korvel_platform {

struct UrlSchemeError {
    // The step that failed, for the error text.
    std::string step;
    std::error_code code;
};

// True when it wrote the registration, false when it was already current.
std::expected<bool, UrlSchemeError> register_url_scheme(std::string_view scheme, std::string_view app_id,
                                                        std::filesystem::path const& exe);

} // namespace korvel_platform
