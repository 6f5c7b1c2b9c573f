#include "quorvane/api/modded/manifest.hpp"

#include <cstdlib>
#include <utility>

namespace quorvane::api::modded {

namespace {

using json::Record;
using json::Value;
using Json = nlohmann::ordered_json;

LoaderVersion read_loader_version(Value const& value)
{
    Record record(value, {"id", "url", "stable"});
    LoaderVersion loader;
    loader.id = record.required_string(0);
    loader.url = record.required_string(1);
    loader.stable = record.required(2).boolean();
    loader.extra = record.take_extra();
    return loader;
}

Version read_game_version_entry(Value const& value)
{
    Record record(value, {"id", "stable", "loaders"});
    Version version;
    version.id = record.required_string(0);
    version.stable = record.required(1).boolean();
    version.loaders = record.required(2).list<LoaderVersion>(read_loader_version);
    version.extra = record.take_extra();
    return version;
}

UtcDateTime read_lenient_date(Value const& value)
{
    auto parsed = parse_date(value.string_view());
    if (!parsed)
        value.fail(fmt::format("invalid date {:?}: {}", value.string_view(), parsed.error()));
    return *parsed;
}

template<typename T, typename Read>
std::optional<T> read_slot(Record const& record, std::size_t index, Read&& read)
{
    auto value = record.optional(index);
    if (!value)
        return std::nullopt;
    return read(*value);
}

} // namespace

Manifest read_manifest(Value const& value)
{
    Record record(value, {"gameVersions"});
    Manifest manifest;
    manifest.gameVersions = record.required(0).list<Version>(read_game_version_entry);
    manifest.extra = record.take_extra();
    return manifest;
}

Json to_json(Manifest const& manifest)
{
    Json versions = Json::array();
    for (auto const& version : manifest.gameVersions) {
        Json loaders = Json::array();
        for (auto const& loader : version.loaders) {
            Json entry = Json::object();
            entry["id"] = loader.id;
            entry["url"] = loader.url;
            entry["stable"] = loader.stable;
            json::append_extra(entry, loader.extra);
            loaders.push_back(std::move(entry));
        }
        Json entry = Json::object();
        entry["id"] = version.id;
        entry["stable"] = version.stable;
        entry["loaders"] = std::move(loaders);
        json::append_extra(entry, version.extra);
        versions.push_back(std::move(entry));
    }
    Json object = Json::object();
    object["gameVersions"] = std::move(versions);
    json::append_extra(object, manifest.extra);
    return object;
}

json::Decoded<Manifest> decode_manifest(std::string_view bytes)
{
    return json::decode<Manifest>(bytes, [](Value const& root) { return read_manifest(root); });
}

std::string encode_manifest(Manifest const& manifest) { return json::dump(to_json(manifest)); }

json::Decoded<PartialVersionInfo> decode_partial_version_info(std::string_view bytes)
{
    return json::decode<PartialVersionInfo>(bytes, [](Value const& root) {
        Record record(root, {"id", "inheritsFrom", "releaseTime", "time", "mainClass", "minecraftArguments",
                             "arguments", "javaVersion", "libraries", "type", "data", "processors"});
        PartialVersionInfo info;
        // Required keys are checked in the order id, inheritsFrom, releaseTime, time, libraries, type.
        info.id = record.required_string(0);
        info.inheritsFrom = record.required_string(1);
        info.releaseTime = read_lenient_date(record.required(2));
        info.time = read_lenient_date(record.required(3));
        auto libraries = record.required(8);
        auto type = record.required(9);
        info.mainClass = record.optional_string(4);
        info.minecraftArguments = record.optional_string(5);
        if (auto arguments = record.optional(6))
            info.arguments = minecraft::read_arguments(*arguments);
        if (auto java = record.optional(7))
            info.javaVersion = minecraft::read_java_version(*java);
        info.libraries = libraries.list<minecraft::Library>(minecraft::read_library);
        info.type = minecraft::read_version_type(type);
        if (auto data = record.optional(10))
            info.data = data->string_map<SidedDataEntry>(read_sided_data_entry);
        if (auto processors = record.optional(11))
            info.processors = processors->list<Processor>(read_processor);
        info.extra = record.take_extra();
        return info;
    });
}

std::string encode_partial_version_info(PartialVersionInfo const& info)
{
    Json object = Json::object();
    object["id"] = info.id;
    object["inheritsFrom"] = info.inheritsFrom;
    object["releaseTime"] = format_utc(info.releaseTime);
    object["time"] = format_utc(info.time);
    if (info.mainClass)
        object["mainClass"] = *info.mainClass;
    if (info.minecraftArguments)
        object["minecraftArguments"] = *info.minecraftArguments;
    if (info.arguments)
        object["arguments"] = minecraft::to_json(*info.arguments);
    if (info.javaVersion)
        object["javaVersion"] = minecraft::to_json(*info.javaVersion);
    Json libraries = Json::array();
    for (auto const& library : info.libraries)
        libraries.push_back(minecraft::to_json(library));
    object["libraries"] = std::move(libraries);
    object["type"] = minecraft::version_type_name(info.type);
    if (info.data) {
        Json data = Json::object();
        for (auto const& [key, entry] : *info.data)
            data[key] = to_json(entry);
        object["data"] = std::move(data);
    }
    if (info.processors) {
        Json processors = Json::array();
        for (auto const& processor : *info.processors)
            processors.push_back(to_json(processor));
        object["processors"] = std::move(processors);
    }
    json::append_extra(object, info.extra);
    return json::dump(object);
}

void MetadataInner::merge(MetadataInner incoming)
{
    if (incoming.minecraft)
        minecraft = std::move(incoming.minecraft);
    for (auto loader : {GameLoader::Forge, GameLoader::NeoForge, GameLoader::Fabric, GameLoader::Quilt,
                        GameLoader::Ornithe}) {
        if (incoming.slot(loader))
            slot(loader) = std::move(incoming.slot(loader));
    }
}

std::optional<Manifest>& MetadataInner::slot(GameLoader loader)
{
    return const_cast<std::optional<Manifest>&>(std::as_const(*this).slot(loader));
}

std::optional<Manifest> const& MetadataInner::slot(GameLoader loader) const
{
    switch (loader) {
    case GameLoader::Forge:
        return forge;
    case GameLoader::NeoForge:
        return neo;
    case GameLoader::Fabric:
        return fabric;
    case GameLoader::Quilt:
        return quilt;
    case GameLoader::Ornithe:
        return ornithe;
    case GameLoader::Vanilla:
        break;
    }
    // Vanilla's slot holds a version manifest, not a loader manifest: asking for it is a caller's mistake.
    std::abort();
}

std::size_t MetadataInner::filled_count() const
{
    return static_cast<std::size_t>(minecraft.has_value()) + forge.has_value() + neo.has_value()
         + fabric.has_value() + quilt.has_value() + ornithe.has_value();
}

bool MetadataInner::all_empty() const { return filled_count() == 0; }

json::Decoded<MetadataInner> decode_metadata(std::string_view bytes)
{
    return json::decode<MetadataInner>(bytes, [](Value const& root) {
        Record record(root, {"minecraft", "forge", "neo", "fabric", "quilt", "ornithe"}, json::KeepUnknown::No);
        MetadataInner metadata;
        metadata.minecraft = read_slot<minecraft::VersionManifest>(record, 0, minecraft::read_version_manifest);
        metadata.forge = read_slot<Manifest>(record, 1, read_manifest);
        metadata.neo = read_slot<Manifest>(record, 2, read_manifest);
        metadata.fabric = read_slot<Manifest>(record, 3, read_manifest);
        metadata.quilt = read_slot<Manifest>(record, 4, read_manifest);
        metadata.ornithe = read_slot<Manifest>(record, 5, read_manifest);
        return metadata;
    });
}

std::string encode_metadata(MetadataInner const& metadata)
{
    auto slot = [](std::optional<Manifest> const& manifest) { return manifest ? to_json(*manifest) : Json(nullptr); };
    Json object = Json::object();
    object["minecraft"] = metadata.minecraft ? minecraft::to_json(*metadata.minecraft) : Json(nullptr);
    object["forge"] = slot(metadata.forge);
    object["neo"] = slot(metadata.neo);
    object["fabric"] = slot(metadata.fabric);
    object["quilt"] = slot(metadata.quilt);
    object["ornithe"] = slot(metadata.ornithe);
    return json::dump(object);
}

std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value)
{
    std::string result;
    std::size_t start = 0;
    while (true) {
        auto found = text.find(placeholder, start);
        if (found == std::string_view::npos || placeholder.empty())
            break;
        result.append(text.substr(start, found - start));
        result.append(value);
        start = found + placeholder.size();
    }
    result.append(text.substr(start));
    return result;
}

namespace {

std::string_view without_last_part(std::string_view name)
{
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(0, colon);
}

} // namespace

minecraft::VersionInfo merge_partial_version(PartialVersionInfo partial, minecraft::VersionInfo game)
{
    minecraft::VersionInfo merged = std::move(game);
    auto const& game_id = merged.id;

    // The loader's libraries come first: the class path follows document order,
    // and the loader's classes must win over the game's.
    std::vector<minecraft::Library> libraries;
    for (auto& library : partial.libraries)
        libraries.push_back(std::move(library));
    auto const loader_count = libraries.size();
    for (auto& library : merged.libraries) {
        bool replaced = false;
        for (std::size_t i = 0; i < loader_count; ++i) {
            auto const& loader_library = libraries[i];
            if (loader_library.include_in_classpath
                && without_last_part(loader_library.name) == without_last_part(library.name)) {
                replaced = true;
                break;
            }
        }
        if (!replaced)
            libraries.push_back(std::move(library));
    }
    for (auto& library : libraries)
        library.name = replace_all(library.name, GAME_VERSION_PLACEHOLDER, game_id);
    merged.libraries = std::move(libraries);

    if (merged.arguments && partial.arguments) {
        for (auto& [kind, list] : *partial.arguments) {
            auto& target = (*merged.arguments)[kind];
            for (auto& argument : list)
                target.push_back(std::move(argument));
        }
    } else if (partial.arguments) {
        merged.arguments = std::move(partial.arguments);
    }
    if (partial.mainClass)
        merged.mainClass = std::move(*partial.mainClass);
    if (partial.minecraftArguments)
        merged.minecraftArguments = std::move(partial.minecraftArguments);
    merged.processors = std::move(partial.processors);
    merged.data = std::move(partial.data);
    merged.javaVersion = std::move(partial.javaVersion);
    merged.time = partial.time;
    merged.releaseTime = partial.releaseTime;
    merged.type = partial.type;
    merged.id = replace_all(partial.id, GAME_VERSION_PLACEHOLDER, game_id);
    return merged;
}

} // namespace quorvane::api::modded
