#pragma once

// The text of settings.json: the exact form the writer produces, and the
// forgiving reader. A wrong value costs only its own field; a document that is
// not an object costs all of them; reading never fails.

#include "korvel_core/error.hpp"
#include "korvel_core/settings/settings.hpp"

#include <korvel_common/log.hpp>

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_core::settings {

using Json = nlohmann::ordered_json;

// The warnings a read logs, also kept so that a read made before logging
// exists can be reported once it does.
struct Warning {
    std::string message;
    korvel_common::log::Fields fields;
};
using Warnings = std::vector<Warning>;

// Logs a warning of the settings store (target korvel_core::settings::store)
// and keeps it in `kept` when given.
void warn(Warnings* kept, std::string message, korvel_common::log::Fields fields = {});

// The document text: one object of the 37 keys in their fixed order, two-space
// indentation, null for unset values, no byte-order mark and no final line
// break. Fails with JsonError only when a folder path is not valid Unicode
// ("path contains invalid UTF-8 characters") or a text is not valid UTF-8.
CoreResult<std::string> write_settings_json(LauncherSettings const& settings);

// Strict JSON text in UTF-8: no byte-order mark, no comments or trailing
// commas, nesting at most 128 levels; a duplicated key keeps its last value.
// The error is the parser's message, naming the line and column.
std::expected<Json, std::string> parse_settings_text(std::string_view text);

// Reads a record from an object: absent keys take their defaults, unknown keys
// are ignored, and the first value of the wrong form fails the read with the
// reader's text (what was found, what was expected).
std::expected<LauncherSettings, std::string> read_settings_object(Json const& object);

// A copy of the object without the members that cannot be read, each dropped
// member logged as "reset setting `{}` to its default: {}".
Json drop_invalid_keys(Json const& object, Warnings* kept = nullptr);

// Any parsed document to a record; never fails.
LauncherSettings settings_from_value(Json const& document, Warnings* kept = nullptr);

// Layout versions 0 and 1 allowed no parallel clusters by accident; every
// record read from a file leaves at version 2.
void apply_version_upgrade(LauncherSettings& settings);

// The global profile as its JSON object, and back (`name` required).
Json profile_to_json(GameSettingsProfile const& profile);
std::expected<GameSettingsProfile, std::string> profile_from_json(Json const& value);

} // namespace korvel_core::settings
