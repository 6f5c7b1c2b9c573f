#include "quorvane/api/minecraft/library.hpp"

#include <array>

namespace quorvane::api::minecraft {

namespace {

using json::KeepUnknown;
using json::Record;
using json::Value;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 8> OS_NAMES = {"osx",   "osx-arm64",   "windows",     "windows-arm64",
                                                      "linux", "linux-arm64", "linux-arm32", "unknown"};
constexpr std::array<std::string_view, 2> ACTION_NAMES = {"allow", "disallow"};

Os os_from_key(std::string_view key, Value const& at)
{
    for (std::size_t i = 0; i < OS_NAMES.size(); ++i) {
        if (OS_NAMES[i] == key)
            return static_cast<Os>(i);
    }
    at.fail(fmt::format("unknown variant `{}` of Os, expected one of osx, osx-arm64, windows, windows-arm64, linux, "
                        "linux-arm64, linux-arm32, unknown",
                        key));
}

template<typename T>
void put_optional(Json& object, char const* key, std::optional<T> const& value)
{
    if (value)
        object[key] = *value;
}

LibraryDownload read_library_download(Value const& value)
{
    Record record(value, {"path", "sha1", "size", "url"});
    LibraryDownload download;
    download.path = record.optional_string(0);
    download.sha1 = record.required_string(1);
    download.size = record.required(2).u32();
    download.url = record.required_string(3);
    download.extra = record.take_extra();
    return download;
}

Json to_json(LibraryDownload const& download)
{
    Json object = Json::object();
    put_optional(object, "path", download.path);
    object["sha1"] = download.sha1;
    object["size"] = download.size;
    object["url"] = download.url;
    json::append_extra(object, download.extra);
    return object;
}

LibraryDownloads read_library_downloads(Value const& value)
{
    Record record(value, {"artifact", "classifiers"});
    LibraryDownloads downloads;
    if (auto artifact = record.optional(0))
        downloads.artifact = read_library_download(*artifact);
    if (auto classifiers = record.optional(1))
        downloads.classifiers = classifiers->string_map<LibraryDownload>(read_library_download);
    downloads.extra = record.take_extra();
    return downloads;
}

Json to_json(LibraryDownloads const& downloads)
{
    Json object = Json::object();
    if (downloads.artifact)
        object["artifact"] = to_json(*downloads.artifact);
    if (downloads.classifiers) {
        Json classifiers = Json::object();
        for (auto const& [name, download] : *downloads.classifiers)
            classifiers[name] = to_json(download);
        object["classifiers"] = std::move(classifiers);
    }
    json::append_extra(object, downloads.extra);
    return object;
}

LibraryExtract read_library_extract(Value const& value)
{
    Record record(value, {"exclude"});
    LibraryExtract extract;
    if (auto exclude = record.optional(0))
        extract.exclude = exclude->string_list();
    extract.extra = record.take_extra();
    return extract;
}

Json to_json(LibraryExtract const& extract)
{
    Json object = Json::object();
    put_optional(object, "exclude", extract.exclude);
    json::append_extra(object, extract.extra);
    return object;
}

OsRule read_os_rule(Value const& value)
{
    Record record(value, {"name", "version", "arch"});
    OsRule rule;
    if (auto name = record.optional(0))
        rule.name = read_os(*name);
    rule.version = record.optional_string(1);
    rule.arch = record.optional_string(2);
    rule.extra = record.take_extra();
    return rule;
}

Json to_json(OsRule const& rule)
{
    Json object = Json::object();
    if (rule.name)
        object["name"] = os_name(*rule.name);
    put_optional(object, "version", rule.version);
    put_optional(object, "arch", rule.arch);
    json::append_extra(object, rule.extra);
    return object;
}

FeatureRule read_feature_rule(Value const& value)
{
    Record record(value, {"is_demo_user", "has_custom_resolution", "has_quick_plays_support",
                          "is_quick_play_singleplayer", "is_quick_play_multiplayer", "is_quick_play_realms"});
    FeatureRule rule;
    std::optional<bool>* flags[] = {&rule.is_demo_user,
                                    &rule.has_custom_resolution,
                                    &rule.has_quick_plays_support,
                                    &rule.is_quick_play_singleplayer,
                                    &rule.is_quick_play_multiplayer,
                                    &rule.is_quick_play_realms};
    for (std::size_t i = 0; i < 6; ++i) {
        if (auto flag = record.optional(i))
            *flags[i] = flag->boolean();
    }
    rule.extra = record.take_extra();
    return rule;
}

Json to_json(FeatureRule const& rule)
{
    Json object = Json::object();
    put_optional(object, "is_demo_user", rule.is_demo_user);
    put_optional(object, "has_custom_resolution", rule.has_custom_resolution);
    put_optional(object, "has_quick_plays_support", rule.has_quick_plays_support);
    put_optional(object, "is_quick_play_singleplayer", rule.is_quick_play_singleplayer);
    put_optional(object, "is_quick_play_multiplayer", rule.is_quick_play_multiplayer);
    // Written as null when absent: readers of stored documents expect the key.
    object["is_quick_play_realms"] = rule.is_quick_play_realms ? Json(*rule.is_quick_play_realms) : Json(nullptr);
    json::append_extra(object, rule.extra);
    return object;
}

} // namespace

std::string_view os_name(Os os) { return OS_NAMES[static_cast<std::size_t>(os)]; }
std::string_view rule_action_name(RuleAction action) { return ACTION_NAMES[static_cast<std::size_t>(action)]; }

Os read_os(Value const& value) { return static_cast<Os>(value.enumeration(OS_NAMES, "Os")); }

Rule read_rule(Value const& value)
{
    Record record(value, {"action", "os", "features"});
    Rule rule;
    rule.action = static_cast<RuleAction>(record.required(0).enumeration(ACTION_NAMES, "RuleAction"));
    if (auto os = record.optional(1))
        rule.os = read_os_rule(*os);
    if (auto features = record.optional(2))
        rule.features = read_feature_rule(*features);
    rule.extra = record.take_extra();
    return rule;
}

Json to_json(Rule const& rule)
{
    Json object = Json::object();
    object["action"] = rule_action_name(rule.action);
    if (rule.os)
        object["os"] = to_json(*rule.os);
    if (rule.features)
        object["features"] = to_json(*rule.features);
    json::append_extra(object, rule.extra);
    return object;
}

JavaVersion read_java_version(Value const& value)
{
    Record record(value, {"component", "majorVersion"});
    JavaVersion java;
    java.component = record.required_string(0);
    java.majorVersion = record.required(1).u32();
    java.extra = record.take_extra();
    return java;
}

Json to_json(JavaVersion const& java)
{
    Json object = Json::object();
    object["component"] = java.component;
    object["majorVersion"] = java.majorVersion;
    json::append_extra(object, java.extra);
    return object;
}

Library read_library(Value const& value)
{
    Record record(value, {"downloads", "extract", "name", "url", "natives", "rules", "checksums",
                          "include_in_classpath", "downloadable"});
    Library library;
    if (auto downloads = record.optional(0))
        library.downloads = read_library_downloads(*downloads);
    if (auto extract = record.optional(1))
        library.extract = read_library_extract(*extract);
    library.name = record.required_string(2);
    library.url = record.optional_string(3);
    if (auto natives = record.optional(4)) {
        std::map<Os, std::string> map;
        for (auto const& [key, classifier] : natives->fields())
            map.insert_or_assign(os_from_key(key, classifier), classifier.string());
        library.natives = std::move(map);
    }
    if (auto rules = record.optional(5))
        library.rules = rules->list<Rule>(read_rule);
    if (auto checksums = record.optional(6))
        library.checksums = checksums->string_list();
    library.include_in_classpath = record.flag(7, true);
    library.downloadable = record.flag(8, true);
    library.extra = record.take_extra();
    return library;
}

Json to_json(Library const& library)
{
    Json object = Json::object();
    if (library.downloads)
        object["downloads"] = to_json(*library.downloads);
    if (library.extract)
        object["extract"] = to_json(*library.extract);
    object["name"] = library.name;
    put_optional(object, "url", library.url);
    if (library.natives) {
        Json natives = Json::object();
        for (auto const& [os, classifier] : *library.natives)
            natives[std::string(os_name(os))] = classifier;
        object["natives"] = std::move(natives);
    }
    if (library.rules) {
        Json rules = Json::array();
        for (auto const& rule : *library.rules)
            rules.push_back(to_json(rule));
        object["rules"] = std::move(rules);
    }
    put_optional(object, "checksums", library.checksums);
    object["include_in_classpath"] = library.include_in_classpath;
    object["downloadable"] = library.downloadable;
    json::append_extra(object, library.extra);
    return object;
}

json::Decoded<Library> decode_library(std::string_view bytes)
{
    return json::decode<Library>(bytes, [](Value const& root) { return read_library(root); });
}

} // namespace quorvane::api::minecraft
