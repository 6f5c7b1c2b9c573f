#pragma once

// The enumerations inside the export options of a shared cluster: the kinds
// of content an export leaves out, and which settings files go along.

#include <quorvane/json/strict_reader.hpp>

#include <set>
#include <string>
#include <vector>

namespace korvel_mc::export_options {

enum class ContentType : unsigned char { Mod = 0, ResourcePack = 1, Shader = 2, DataPack = 3, World = 4, Modpack = 5 };

std::string_view content_type_spelling(ContentType type);

struct SettingsChoice {
    enum class Kind : unsigned char { None = 0, All = 1, Only = 2, AllExcept = 3 };
    Kind kind = Kind::None;
    std::set<std::string> paths; // for Only and AllExcept; ordered by bytes
    bool operator==(SettingsChoice const&) const = default;
};

ContentType read_content_type(quorvane::json::Value const& value);
SettingsChoice read_settings_choice(quorvane::json::Value const& value);

quorvane::json::Decoded<std::vector<ContentType>> decode_skip_types(std::string_view bytes);
quorvane::json::Decoded<SettingsChoice> decode_settings_choice(std::string_view bytes);
std::string encode_content_type(ContentType type);
std::string encode_settings_choice(SettingsChoice const& choice);

} // namespace korvel_mc::export_options
