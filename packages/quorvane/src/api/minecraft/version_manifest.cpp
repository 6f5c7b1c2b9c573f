#include "quorvane/api/minecraft/version_manifest.hpp"

#include <array>

namespace quorvane::api::minecraft {

namespace {

using json::Record;
using json::Value;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> VERSION_TYPE_NAMES = {"release", "snapshot", "old_alpha", "old_beta"};

Version read_version(Value const& value)
{
    Record record(value, {"id", "type", "url", "time", "releaseTime", "sha1", "complianceLevel", "originalSha1"});
    Version version;
    version.id = record.required_string(0);
    version.type = read_version_type(record.required(1));
    version.url = record.required_string(2);
    version.time = read_date(record.required(3));
    version.releaseTime = read_date(record.required(4));
    version.sha1 = record.required_string(5);
    version.complianceLevel = record.required(6).u32();
    version.originalSha1 = record.optional_string(7);
    version.extra = record.take_extra();
    return version;
}

Json to_json(Version const& version)
{
    Json object = Json::object();
    object["id"] = version.id;
    object["type"] = version_type_name(version.type);
    object["url"] = version.url;
    object["time"] = format_utc(version.time);
    object["releaseTime"] = format_utc(version.releaseTime);
    object["sha1"] = version.sha1;
    object["complianceLevel"] = version.complianceLevel;
    if (version.originalSha1)
        object["originalSha1"] = *version.originalSha1;
    json::append_extra(object, version.extra);
    return object;
}

} // namespace

std::string_view version_type_name(VersionType type) { return VERSION_TYPE_NAMES[static_cast<std::size_t>(type)]; }

VersionType read_version_type(Value const& value)
{
    return static_cast<VersionType>(value.enumeration(VERSION_TYPE_NAMES, "VersionType"));
}

UtcDateTime read_date(Value const& value)
{
    auto parsed = parse_rfc3339(value.string_view());
    if (!parsed)
        value.fail(fmt::format("invalid date {:?}: {}", value.string_view(), parsed.error()));
    return *parsed;
}

VersionManifest read_version_manifest(Value const& value)
{
    Record record(value, {"latest", "versions"});
    VersionManifest manifest;
    {
        auto latest_value = record.required(0);
        Record latest(latest_value, {"release", "snapshot"});
        manifest.latest.release = latest.required_string(0);
        manifest.latest.snapshot = latest.required_string(1);
        manifest.latest.extra = latest.take_extra();
    }
    auto versions = record.required(1);
    manifest.versions = versions.list<Version>(read_version);
    manifest.extra = record.take_extra();
    return manifest;
}

Json to_json(VersionManifest const& manifest)
{
    Json latest = Json::object();
    latest["release"] = manifest.latest.release;
    latest["snapshot"] = manifest.latest.snapshot;
    json::append_extra(latest, manifest.latest.extra);
    Json versions = Json::array();
    for (auto const& version : manifest.versions)
        versions.push_back(to_json(version));
    Json object = Json::object();
    object["latest"] = std::move(latest);
    object["versions"] = std::move(versions);
    json::append_extra(object, manifest.extra);
    return object;
}

json::Decoded<VersionManifest> decode_version_manifest(std::string_view bytes)
{
    return json::decode<VersionManifest>(bytes, [](Value const& root) { return read_version_manifest(root); });
}

std::string encode_version_manifest(VersionManifest const& manifest) { return json::dump(to_json(manifest)); }

} // namespace quorvane::api::minecraft
