#pragma once

// The game's version manifest: every version with its type, dates and the
// address of its version document.

#include "quorvane/json/strict_reader.hpp"
#include "quorvane/time.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::api::minecraft {

using json::Extra;

enum class VersionType : std::uint8_t { Release, Snapshot, OldAlpha, OldBeta };
std::string_view version_type_name(VersionType type);
VersionType read_version_type(json::Value const& value);

struct LatestVersion {
    std::string release;
    std::string snapshot;
    Extra extra;
    bool operator==(LatestVersion const&) const = default;
};

struct Version {
    std::string id;
    VersionType type = VersionType::Release;
    std::string url;
    UtcDateTime time;
    UtcDateTime releaseTime;
    std::string sha1;
    std::uint32_t complianceLevel = 0; // carried as read
    std::optional<std::string> originalSha1; // carried as read
    Extra extra;
    bool operator==(Version const&) const = default;
};

struct VersionManifest {
    LatestVersion latest;
    std::vector<Version> versions;
    Extra extra;
    bool operator==(VersionManifest const&) const = default;
};

// The fully qualified name that decode errors of HTTP answers name.
inline constexpr std::string_view VERSION_MANIFEST_TYPE_NAME = "quorvane::api::minecraft::VersionManifest";

VersionManifest read_version_manifest(json::Value const& value);
nlohmann::ordered_json to_json(VersionManifest const& manifest);

json::Decoded<VersionManifest> decode_version_manifest(std::string_view bytes);
std::string encode_version_manifest(VersionManifest const& manifest);

// A date of the version documents, read by the strict RFC 3339 rule.
UtcDateTime read_date(json::Value const& value);

} // namespace quorvane::api::minecraft
