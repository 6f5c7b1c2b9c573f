#pragma once

// Libraries, rules and the Java requirement of a version document. Plain
// values; every record keeps the keys it does not list in `extra`, so a stored
// document reads back with everything it held.

#include "quorvane/json/strict_reader.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::api::minecraft {

using json::Extra;

// The platform names of rules and natives maps; "unknown" must be spelled out.
enum class Os : std::uint8_t { Osx, OsxArm64, Windows, WindowsArm64, Linux, LinuxArm64, LinuxArm32, Unknown };
std::string_view os_name(Os os);

enum class RuleAction : std::uint8_t { Allow, Disallow };
std::string_view rule_action_name(RuleAction action);

struct OsRule {
    std::optional<Os> name;
    std::optional<std::string> version; // kept and written back; no rule check reads it
    std::optional<std::string> arch;
    Extra extra;
    bool operator==(OsRule const&) const = default;
};

struct FeatureRule {
    std::optional<bool> is_demo_user;
    std::optional<bool> has_custom_resolution;
    std::optional<bool> has_quick_plays_support;
    std::optional<bool> is_quick_play_singleplayer;
    std::optional<bool> is_quick_play_multiplayer;
    std::optional<bool> is_quick_play_realms; // always written, null when absent
    Extra extra;
    bool operator==(FeatureRule const&) const = default;
};

struct Rule {
    RuleAction action = RuleAction::Allow;
    std::optional<OsRule> os;
    std::optional<FeatureRule> features;
    Extra extra;
    bool operator==(Rule const&) const = default;
};

struct LibraryDownload {
    std::optional<std::string> path;
    std::string sha1;
    std::uint32_t size = 0;
    std::string url;
    Extra extra;
    bool operator==(LibraryDownload const&) const = default;
};

struct LibraryDownloads {
    std::optional<LibraryDownload> artifact;
    std::optional<std::map<std::string, LibraryDownload>> classifiers;
    Extra extra;
    bool operator==(LibraryDownloads const&) const = default;
};

struct LibraryExtract {
    std::optional<std::vector<std::string>> exclude;
    Extra extra;
    bool operator==(LibraryExtract const&) const = default;
};

struct JavaVersion {
    std::string component;
    std::uint32_t majorVersion = 0;
    Extra extra;
    bool operator==(JavaVersion const&) const = default;
};

struct Library {
    std::optional<LibraryDownloads> downloads;
    std::optional<LibraryExtract> extract;
    std::string name;
    std::optional<std::string> url;
    std::optional<std::map<Os, std::string>> natives; // values may hold "${arch}", kept verbatim
    std::optional<std::vector<Rule>> rules;
    std::optional<std::vector<std::string>> checksums;
    bool include_in_classpath = true;
    bool downloadable = true;
    Extra extra;
    bool operator==(Library const&) const = default;
};

// Readers of one value inside a document (they throw json::ReadFailure) and
// writers into a JSON value with the keys in table order.
Os read_os(json::Value const& value);
Rule read_rule(json::Value const& value);
JavaVersion read_java_version(json::Value const& value);
Library read_library(json::Value const& value);

nlohmann::ordered_json to_json(Rule const& rule);
nlohmann::ordered_json to_json(JavaVersion const& java);
nlohmann::ordered_json to_json(Library const& library);

// One library as its own document, for tests and tools.
json::Decoded<Library> decode_library(std::string_view bytes);

} // namespace quorvane::api::minecraft
