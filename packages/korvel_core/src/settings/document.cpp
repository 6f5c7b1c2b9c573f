#include "korvel_core/settings/document.hpp"

#include <korvel_common/text.hpp>

#include <fmt/format.h>

#include <array>
#include <functional>
#include <limits>
#include <utility>

namespace korvel_core::settings {

namespace {

constexpr std::string_view TARGET = "korvel_core::settings::store";
// Deeper documents are refused before the parser recurses into them.
constexpr std::size_t MAX_NESTING = 128;

template<typename T>
using Read = std::expected<T, std::string>;

// What a value is, in the words of the reader's errors.
std::string found(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

std::unexpected<std::string> invalid_type(Json const& value, std::string_view expected)
{
    return std::unexpected(fmt::format("invalid type: {}, expected {}", found(value), expected));
}

Read<bool> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return invalid_type(value, "a boolean");
    return value.get<bool>();
}

// Only JSON integers: a fraction or an exponent (25.0, 2.5e1) is refused, and
// so is a negative number, instead of being converted.
Read<std::uint64_t> read_unsigned(Json const& value, std::uint64_t max, std::string_view name)
{
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > max)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        return number;
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        if (number < 0)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        if (static_cast<std::uint64_t>(number) > max)
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        return static_cast<std::uint64_t>(number);
    }
    return invalid_type(value, name);
}

Read<std::uint32_t> read_u32(Json const& value)
{
    auto number = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!number)
        return std::unexpected(std::move(number).error());
    return static_cast<std::uint32_t>(*number);
}

Read<std::uint64_t> read_u64(Json const& value)
{
    return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Read<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return invalid_type(value, "a string");
    return value.get<std::string>();
}

// null reads as unset.
Read<std::optional<std::string>> read_optional_string(Json const& value)
{
    if (value.is_null())
        return std::optional<std::string>();
    auto text = read_string(value);
    if (!text)
        return std::unexpected(std::move(text).error());
    return std::optional<std::string>(std::move(*text));
}

Read<std::vector<std::string>> read_string_list(Json const& value)
{
    if (!value.is_array())
        return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    for (auto const& element : value) {
        auto text = read_string(element);
        if (!text)
            return std::unexpected(std::move(text).error());
        out.push_back(std::move(*text));
    }
    return out;
}

template<typename E, std::size_t N>
Read<E> read_variant(Json const& value, std::array<std::pair<std::string_view, E>, N> const& variants)
{
    if (!value.is_string())
        return invalid_type(value, "a string variant");
    auto const text = value.get<std::string>();
    for (auto const& [name, variant] : variants) {
        if (text == name)
            return variant;
    }
    std::string expected;
    for (auto const& [name, variant] : variants) {
        if (!expected.empty())
            expected += ", ";
        expected += fmt::format("`{}`", name);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

constexpr std::array<std::pair<std::string_view, LaunchBehaviour>, 3> LAUNCH_BEHAVIOURS{{
    {"keep_visible", LaunchBehaviour::KeepVisible},
    {"hide_while_playing", LaunchBehaviour::HideWhilePlaying},
    {"close_launcher", LaunchBehaviour::CloseLauncher},
}};
constexpr std::array<std::pair<std::string_view, ViewLayout>, 2> VIEW_LAYOUTS{{
    {"grid", ViewLayout::Grid},
    {"list", ViewLayout::List},
}};
constexpr std::array<std::pair<std::string_view, PackageUpdateMode>, 3> UPDATE_MODES{{
    {"automatic", PackageUpdateMode::Automatic},
    {"skip", PackageUpdateMode::Skip},
    {"prompt", PackageUpdateMode::Prompt},
}};

template<typename E, std::size_t N>
std::string_view variant_name(E value, std::array<std::pair<std::string_view, E>, N> const& variants)
{
    for (auto const& [name, variant] : variants) {
        if (variant == value)
            return name;
    }
    return variants.front().first;
}

Read<ViewState> read_view_state(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct ViewState");
    ViewState state;
    if (auto it = value.find("layout"); it != value.end()) {
        auto layout = read_variant(*it, VIEW_LAYOUTS);
        if (!layout)
            return std::unexpected(std::move(layout).error());
        state.layout = *layout;
    }
    if (auto it = value.find("sort"); it != value.end()) {
        auto sort = read_optional_string(*it);
        if (!sort)
            return std::unexpected(std::move(sort).error());
        state.sort = std::move(*sort);
    }
    if (auto it = value.find("filters"); it != value.end()) {
        if (!it->is_object())
            return invalid_type(*it, "a map");
        for (auto const& [key, filter] : it->items()) {
            auto text = read_string(filter);
            if (!text)
                return std::unexpected(std::move(text).error());
            state.filters[key] = std::move(*text);
        }
    }
    return state;
}

Read<std::map<std::string, ViewState>> read_view_states(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "a map");
    std::map<std::string, ViewState> states;
    for (auto const& [key, entry] : value.items()) {
        auto state = read_view_state(entry);
        if (!state)
            return std::unexpected(std::move(state).error());
        states[key] = std::move(*state);
    }
    return states;
}

// Reads an optional member of a profile: missing or null leaves it unset.
template<typename T, typename Reader>
std::expected<void, std::string> read_member(Json const& object, char const* key, std::optional<T>& out, Reader reader)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    auto value = reader(*it);
    if (!value)
        return std::unexpected(std::move(value).error());
    out = std::move(*value);
    return {};
}

Read<Resolution> read_resolution(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct Resolution");
    Resolution resolution;
    for (auto [key, field] : {std::pair{"width", &resolution.width}, std::pair{"height", &resolution.height}}) {
        auto it = value.find(key);
        if (it == value.end())
            return std::unexpected(fmt::format("missing field `{}`", key));
        auto number = read_u32(*it);
        if (!number)
            return std::unexpected(std::move(number).error());
        *field = *number;
    }
    return resolution;
}

Read<SettingsOsExtra> read_os_extra(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct SettingsOsExtra");
    SettingsOsExtra extra;
    for (auto const& [key, member] : value.items()) {
        if (key == "gpu") {
            auto gpu = read_optional_string(member);
            if (!gpu)
                return std::unexpected(std::move(gpu).error());
            extra.gpu = std::move(*gpu);
        } else {
            extra.others[key] = member;
        }
    }
    return extra;
}

// Each known key and how its value is read into the record.
#define KORVEL_FIELD(key, reader)                                                                                   \
    {                                                                                                              \
        #key, [](Json const& value, LauncherSettings& settings) -> std::expected<void, std::string> {             \
            auto read = reader(value);                                                                             \
            if (!read)                                                                                             \
                return std::unexpected(std::move(read).error());                                                   \
            settings.key = std::move(*read);                                                                       \
            return {};                                                                                             \
        }                                                                                                          \
    }

Read<LaunchBehaviour> read_launch_behaviour(Json const& value) { return read_variant(value, LAUNCH_BEHAVIOURS); }

Read<std::optional<std::filesystem::path>> read_optional_path(Json const& value)
{
    auto text = read_optional_string(value);
    if (!text)
        return std::unexpected(std::move(text).error());
    if (!*text)
        return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(**text));
}

std::vector<std::pair<std::string_view, std::expected<void, std::string> (*)(Json const&, LauncherSettings&)>> const&
field_readers()
{
    static std::vector<std::pair<std::string_view, std::expected<void, std::string> (*)(Json const&, LauncherSettings&)>> const
        readers{
            KORVEL_FIELD(settings_version, read_u32),
            KORVEL_FIELD(log_debug, read_bool),
            KORVEL_FIELD(auto_update, read_bool),
            KORVEL_FIELD(crash_reporting, read_bool),
            KORVEL_FIELD(enable_gamemode, read_bool),
            KORVEL_FIELD(discord_enabled, read_bool),
            KORVEL_FIELD(max_concurrent_requests, read_u64),
            KORVEL_FIELD(global_game_settings, profile_from_json),
            KORVEL_FIELD(allow_parallel_running_clusters, read_bool),
            KORVEL_FIELD(launch_behaviour, read_launch_behaviour),
            KORVEL_FIELD(open_game_log_on_launch, read_bool),
            KORVEL_FIELD(run_in_background, read_bool),
            KORVEL_FIELD(show_tray_icon, read_bool),
            KORVEL_FIELD(dynamic_background_enabled, read_bool),
            KORVEL_FIELD(start_maximized, read_bool),
            KORVEL_FIELD(animations_enabled, read_bool),
            KORVEL_FIELD(theme, read_string),
            KORVEL_FIELD(accent_color, read_optional_string),
            KORVEL_FIELD(language, read_optional_string),
            KORVEL_FIELD(view_states, read_view_states),
            KORVEL_FIELD(seen_onboarding, read_bool),
            KORVEL_FIELD(skip_microsoft_java, read_bool),
            KORVEL_FIELD(microsoft_java_migrated, read_bool),
            KORVEL_FIELD(accepted_tos_version, read_u32),
            KORVEL_FIELD(accepted_privacy_version, read_u32),
            KORVEL_FIELD(declined_tos, read_bool),
            KORVEL_FIELD(seen_versions, read_string_list),
            KORVEL_FIELD(seen_changelog_version, read_optional_string),
            KORVEL_FIELD(acknowledged_disable_warnings, read_string_list),
            KORVEL_FIELD(pending_release_migrations, read_string_list),
            KORVEL_FIELD(modrinth_api_key, read_optional_string),
            KORVEL_FIELD(curseforge_api_key, read_optional_string),
            KORVEL_FIELD(custom_api_endpoint, read_optional_string),
            KORVEL_FIELD(custom_meta_url_base, read_optional_string),
            KORVEL_FIELD(custom_gild_endpoint, read_optional_string),
            KORVEL_FIELD(data_dir, read_optional_path),
            KORVEL_FIELD(previous_data_dir, read_optional_path),
        };
    return readers;
}

#undef KORVEL_FIELD

Json optional_text(std::optional<std::string> const& text)
{
    return text ? Json(*text) : Json(nullptr);
}

CoreResult<Json> path_value(std::optional<std::filesystem::path> const& path)
{
    if (!path)
        return Json(nullptr);
    if (!korvel_common::text::is_valid_utf8(path->native()))
        return std::unexpected(CoreError::json("path contains invalid UTF-8 characters"));
    return Json(path->native());
}

// Line and column (both from 1) of a byte offset, as the parser counts them.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

} // namespace

void warn(Warnings* kept, std::string message, korvel_common::log::Fields fields)
{
    if (korvel_common::log::gate_open(korvel_common::log::Level::Warn))
        korvel_common::log::emit(korvel_common::log::Level::Warn, TARGET, message, fields);
    if (kept)
        kept->push_back(Warning{std::move(message), std::move(fields)});
}

Json profile_to_json(GameSettingsProfile const& profile)
{
    Json object = Json::object();
    object["name"] = profile.name;
    object["java_path"] = optional_text(profile.java_path);
    if (profile.resolution) {
        Json resolution = Json::object();
        resolution["width"] = profile.resolution->width;
        resolution["height"] = profile.resolution->height;
        object["resolution"] = std::move(resolution);
    } else {
        object["resolution"] = nullptr;
    }
    object["force_fullscreen"] = profile.force_fullscreen ? Json(*profile.force_fullscreen) : Json(nullptr);
    object["mem_max"] = profile.mem_max ? Json(*profile.mem_max) : Json(nullptr);
    object["launch_args"] = optional_text(profile.launch_args);
    object["game_args"] = optional_text(profile.game_args);
    object["launch_env"] = optional_text(profile.launch_env);
    object["hook_pre"] = optional_text(profile.hook_pre);
    object["hook_wrapper"] = optional_text(profile.hook_wrapper);
    object["hook_post"] = optional_text(profile.hook_post);
    if (profile.os_extra) {
        Json extra = Json::object();
        if (profile.os_extra->gpu)
            extra["gpu"] = *profile.os_extra->gpu;
        for (auto const& [key, value] : profile.os_extra->others.items())
            extra[key] = value;
        object["os_extra"] = std::move(extra);
    } else {
        object["os_extra"] = nullptr;
    }
    object["browser_update_mode"] = profile.browser_update_mode
                                        ? Json(std::string(variant_name(*profile.browser_update_mode, UPDATE_MODES)))
                                        : Json(nullptr);
    object["copy_mod_files"] = profile.copy_mod_files ? Json(*profile.copy_mod_files) : Json(nullptr);
    return object;
}

std::expected<GameSettingsProfile, std::string> profile_from_json(Json const& value)
{
    if (!value.is_object())
        return invalid_type(value, "struct GameSettingsProfile");
    GameSettingsProfile profile;
    auto name = value.find("name");
    if (name == value.end())
        return std::unexpected(std::string("missing field `name`"));
    auto name_text = read_string(*name);
    if (!name_text)
        return std::unexpected(std::move(name_text).error());
    profile.name = std::move(*name_text);

    std::expected<void, std::string> steps[] = {
        read_member(value, "java_path", profile.java_path, read_string),
        read_member(value, "resolution", profile.resolution, read_resolution),
        read_member(value, "force_fullscreen", profile.force_fullscreen, read_bool),
        read_member(value, "mem_max", profile.mem_max, read_u32),
        read_member(value, "launch_args", profile.launch_args, read_string),
        read_member(value, "game_args", profile.game_args, read_string),
        read_member(value, "launch_env", profile.launch_env, read_string),
        read_member(value, "hook_pre", profile.hook_pre, read_string),
        read_member(value, "hook_wrapper", profile.hook_wrapper, read_string),
        read_member(value, "hook_post", profile.hook_post, read_string),
        read_member(value, "os_extra", profile.os_extra, read_os_extra),
        read_member(value, "browser_update_mode", profile.browser_update_mode,
                    [](Json const& v) { return read_variant(v, UPDATE_MODES); }),
        read_member(value, "copy_mod_files", profile.copy_mod_files, read_bool),
    };
    for (auto& step : steps) {
        if (!step)
            return std::unexpected(std::move(step).error());
    }
    return profile;
}

CoreResult<std::string> write_settings_json(LauncherSettings const& s)
{
    auto data_dir = path_value(s.data_dir);
    if (!data_dir)
        return std::unexpected(std::move(data_dir).error());
    auto previous_data_dir = path_value(s.previous_data_dir);
    if (!previous_data_dir)
        return std::unexpected(std::move(previous_data_dir).error());

    Json view_states = Json::object();
    for (auto const& [key, state] : s.view_states) {
        Json entry = Json::object();
        entry["layout"] = std::string(variant_name(state.layout, VIEW_LAYOUTS));
        if (state.sort)
            entry["sort"] = *state.sort;
        if (!state.filters.empty()) {
            Json filters = Json::object();
            for (auto const& [name, filter] : state.filters)
                filters[name] = filter;
            entry["filters"] = std::move(filters);
        }
        view_states[key] = std::move(entry);
    }

    Json document = Json::object();
    document["settings_version"] = s.settings_version;
    document["log_debug"] = s.log_debug;
    document["auto_update"] = s.auto_update;
    document["crash_reporting"] = s.crash_reporting;
    document["enable_gamemode"] = s.enable_gamemode;
    document["discord_enabled"] = s.discord_enabled;
    document["max_concurrent_requests"] = s.max_concurrent_requests;
    document["global_game_settings"] = profile_to_json(s.global_game_settings);
    document["allow_parallel_running_clusters"] = s.allow_parallel_running_clusters;
    document["launch_behaviour"] = std::string(variant_name(s.launch_behaviour, LAUNCH_BEHAVIOURS));
    document["open_game_log_on_launch"] = s.open_game_log_on_launch;
    document["run_in_background"] = s.run_in_background;
    document["show_tray_icon"] = s.show_tray_icon;
    document["dynamic_background_enabled"] = s.dynamic_background_enabled;
    document["start_maximized"] = s.start_maximized;
    document["animations_enabled"] = s.animations_enabled;
    document["theme"] = s.theme;
    document["accent_color"] = optional_text(s.accent_color);
    document["language"] = optional_text(s.language);
    document["view_states"] = std::move(view_states);
    document["seen_onboarding"] = s.seen_onboarding;
    document["skip_microsoft_java"] = s.skip_microsoft_java;
    document["microsoft_java_migrated"] = s.microsoft_java_migrated;
    document["accepted_tos_version"] = s.accepted_tos_version;
    document["accepted_privacy_version"] = s.accepted_privacy_version;
    document["declined_tos"] = s.declined_tos;
    document["seen_versions"] = s.seen_versions;
    document["seen_changelog_version"] = optional_text(s.seen_changelog_version);
    document["acknowledged_disable_warnings"] = s.acknowledged_disable_warnings;
    document["pending_release_migrations"] = s.pending_release_migrations;
    document["modrinth_api_key"] = optional_text(s.modrinth_api_key);
    document["curseforge_api_key"] = optional_text(s.curseforge_api_key);
    document["custom_api_endpoint"] = optional_text(s.custom_api_endpoint);
    document["custom_meta_url_base"] = optional_text(s.custom_meta_url_base);
    document["custom_gild_endpoint"] = optional_text(s.custom_gild_endpoint);
    document["data_dir"] = std::move(*data_dir);
    document["previous_data_dir"] = std::move(*previous_data_dir);
    // nlohmann leaves empty arrays as "[]" and empty objects as "{}", as the form requires.
    try {
        return document.dump(2);
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(CoreError::json(error.what()));
    }
}

std::expected<Json, std::string> parse_settings_text(std::string_view text)
{
    // nlohmann skips a byte-order mark silently; the file format has none.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    // nlohmann has no depth limit: count the nesting outside strings first.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING) {
                auto const [line, column] = position_of(text, i + 1);
                return std::unexpected(fmt::format("recursion limit exceeded at line {} column {}", line, column));
            }
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    try {
        return Json::parse(text, nullptr, true, false);
    } catch (nlohmann::json::parse_error const& error) {
        std::string message = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
        if (auto const end = message.find("] "); message.starts_with("[json.exception") && end != std::string::npos)
            message.erase(0, end + 2);
        return std::unexpected(std::move(message));
    }
}

std::expected<LauncherSettings, std::string> read_settings_object(Json const& object)
{
    if (!object.is_object())
        return invalid_type(object, "struct LauncherSettings");
    auto settings = LauncherSettings::defaults();
    for (auto const& [key, reader] : field_readers()) {
        auto it = object.find(std::string(key));
        if (it == object.end())
            continue;
        if (auto read = reader(*it, settings); !read)
            return std::unexpected(std::move(read).error());
    }
    return settings;
}

Json drop_invalid_keys(Json const& object, Warnings* kept)
{
    Json screened = Json::object();
    for (auto const& [key, value] : object.items()) {
        Json single = Json::object();
        single[key] = value;
        auto read = read_settings_object(single);
        if (!read) {
            warn(kept, fmt::format("reset setting `{}` to its default: {}", key, read.error()));
            continue;
        }
        screened[key] = value;
    }
    return screened;
}

LauncherSettings settings_from_value(Json const& document, Warnings* kept)
{
    if (!document.is_object()) {
        warn(kept, "settings file is not a JSON object");
        return LauncherSettings::defaults();
    }
    auto read = read_settings_object(drop_invalid_keys(document, kept));
    if (!read)
        return LauncherSettings::defaults();
    return std::move(*read);
}

void apply_version_upgrade(LauncherSettings& settings)
{
    if (settings.settings_version <= 1)
        settings.allow_parallel_running_clusters = true;
    settings.settings_version = 2;
}

} // namespace korvel_core::settings
