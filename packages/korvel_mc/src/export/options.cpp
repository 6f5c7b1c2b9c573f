#include "korvel_mc/export/options.hpp"

#include <array>

namespace korvel_mc::export_options {

namespace {

using quorvane::json::Value;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 6> CONTENT_TYPES = {"mod", "resourcepack", "shader", "datapack", "world", "modpack"};
constexpr std::array<std::string_view, 4> SETTINGS_KINDS = {"none", "all", "only", "all_except"};

SettingsChoice choice_with(std::size_t kind_index, std::optional<Value> const& paths, Value const& at)
{
    SettingsChoice choice;
    choice.kind = static_cast<SettingsChoice::Kind>(kind_index);
    bool takes_paths = choice.kind == SettingsChoice::Kind::Only || choice.kind == SettingsChoice::Kind::AllExcept;
    if (takes_paths) {
        if (!paths || paths->is_null())
            at.fail("missing field `paths`");
        for (auto const& path : paths->string_list())
            choice.paths.insert(path);
    } else if (paths && !paths->is_null()) {
        paths->fail(fmt::format("invalid type: {}, expected null for settings kind `{}`",
                                paths->is_array() ? "sequence" : "value", SETTINGS_KINDS[kind_index]));
    }
    return choice;
}

} // namespace

std::string_view content_type_spelling(ContentType type) { return CONTENT_TYPES[static_cast<std::size_t>(type)]; }

ContentType read_content_type(Value const& value)
{
    return static_cast<ContentType>(value.enumeration(CONTENT_TYPES, "ContentType"));
}

SettingsChoice read_settings_choice(Value const& value)
{
    if (value.is_array()) {
        auto elements = value.elements();
        if (elements.size() != 2)
            value.fail(fmt::format("invalid length {}, expected a settings choice of 2 elements", elements.size()));
        if (!elements[0].is_string())
            elements[0].fail("invalid type, expected a settings kind as a string");
        auto kind = elements[0].enumeration(SETTINGS_KINDS, "SettingsChoice");
        return choice_with(kind, elements[1], value);
    }
    quorvane::json::Record record(value, {"kind", "paths"}, quorvane::json::KeepUnknown::No);
    auto kind = record.required(0).enumeration(SETTINGS_KINDS, "SettingsChoice");
    return choice_with(kind, record.present(1), value);
}

quorvane::json::Decoded<std::vector<ContentType>> decode_skip_types(std::string_view bytes)
{
    return quorvane::json::decode<std::vector<ContentType>>(
        bytes, [](Value const& root) { return root.list<ContentType>(read_content_type); });
}

quorvane::json::Decoded<SettingsChoice> decode_settings_choice(std::string_view bytes)
{
    return quorvane::json::decode<SettingsChoice>(bytes, [](Value const& root) { return read_settings_choice(root); });
}

std::string encode_content_type(ContentType type) { return quorvane::json::dump(content_type_spelling(type)); }

std::string encode_settings_choice(SettingsChoice const& choice)
{
    Json object = Json::object();
    object["kind"] = SETTINGS_KINDS[static_cast<std::size_t>(choice.kind)];
    if (choice.kind == SettingsChoice::Kind::Only || choice.kind == SettingsChoice::Kind::AllExcept) {
        Json paths = Json::array();
        for (auto const& path : choice.paths)
            paths.push_back(path);
        object["paths"] = std::move(paths);
    }
    return quorvane::json::dump(object);
}

} // namespace korvel_mc::export_options
