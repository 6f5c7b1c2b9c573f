#pragma once

// The version document: everything needed to install and launch one version,
// together with the install data and processors a loader contributes.

#include "quorvane/api/minecraft/library.hpp"
#include "quorvane/api/minecraft/version_manifest.hpp"
#include "quorvane/api/modded/processor.hpp"

#include <map>
#include <optional>
#include <unordered_map>
#include <string>
#include <variant>
#include <vector>

namespace quorvane::api::minecraft {

enum class DownloadType : std::uint8_t { Client, ClientMappings, Server, ServerMappings, WindowsServer };
enum class ArgumentType : std::uint8_t { Game, Jvm, DefaultUserJvm };
enum class LoggingSide : std::uint8_t { Client };

std::string_view download_type_name(DownloadType type);
std::string_view argument_type_name(ArgumentType type);

// One argument or several that apply together.
using ArgumentValue = std::variant<std::string, std::vector<std::string>>;

// An argument that applies only when its rules allow.
struct RuledArgument {
    std::vector<Rule> rules;
    ArgumentValue value;
    Extra extra;
    bool operator==(RuledArgument const&) const = default;
};

// A plain string used unchanged, or a ruled argument.
using Argument = std::variant<std::string, RuledArgument>;
using Arguments = std::map<ArgumentType, std::vector<Argument>>;

struct AssetIndex {
    std::string id;
    std::string sha1;
    std::uint32_t size = 0;
    std::uint32_t totalSize = 0; // carried as read
    std::string url;
    Extra extra;
    bool operator==(AssetIndex const&) const = default;
};

struct Download {
    std::string sha1;
    std::uint32_t size = 0;
    std::string url;
    Extra extra;
    bool operator==(Download const&) const = default;
};

struct LogConfigDownload {
    std::string id;
    std::string sha1;
    std::uint32_t size = 0;
    std::string url;
    Extra extra;
    bool operator==(LogConfigDownload const&) const = default;
};

// The only variant of a logging configuration, tagged "log4j2-xml".
struct LoggingConfiguration {
    std::string argument;
    LogConfigDownload file;
    Extra extra;
    bool operator==(LoggingConfiguration const&) const = default;
};

struct VersionInfo {
    std::optional<Arguments> arguments;
    AssetIndex assetIndex;
    std::string assets;
    std::map<DownloadType, Download> downloads;
    std::string id;
    std::optional<JavaVersion> javaVersion; // written as null when empty
    std::vector<Library> libraries;
    std::optional<std::map<LoggingSide, LoggingConfiguration>> logging;
    std::string mainClass;
    std::optional<std::string> minecraftArguments;
    std::uint32_t minimumLauncherVersion = 0; // carried as read
    UtcDateTime releaseTime;
    UtcDateTime time;
    VersionType type = VersionType::Release;
    std::optional<std::map<std::string, modded::SidedDataEntry>> data;
    std::optional<std::vector<modded::Processor>> processors;
    Extra extra;
    bool operator==(VersionInfo const&) const = default;
};

inline constexpr std::string_view VERSION_INFO_TYPE_NAME = "quorvane::api::minecraft::VersionInfo";

Argument read_argument(json::Value const& value);
nlohmann::ordered_json to_json(Argument const& argument);
Arguments read_arguments(json::Value const& value);
nlohmann::ordered_json to_json(Arguments const& arguments);

json::Decoded<VersionInfo> decode_version_info(std::string_view bytes);
std::string encode_version_info(VersionInfo const& info);

// One entry of an assets index document (the document maps object names to them).
struct Asset {
    std::string hash;
    std::uint32_t size = 0;
    bool operator==(Asset const&) const = default;
};

Asset read_asset(json::Value const& value);

// The assets index document: object names to their entries; a repeated name keeps the later entry.
struct AssetsIndex {
    std::unordered_map<std::string, Asset> objects;
    bool operator==(AssetsIndex const&) const = default;
};

json::Decoded<AssetsIndex> decode_assets_index(std::string_view bytes);

} // namespace quorvane::api::minecraft
