#include "quorvane/api/minecraft/version_info.hpp"

#include <array>

namespace quorvane::api::minecraft {

namespace {

using json::Record;
using json::Value;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 5> DOWNLOAD_TYPE_NAMES = {"client", "client_mappings", "server",
                                                                 "server_mappings", "windows_server"};
constexpr std::array<std::string_view, 3> ARGUMENT_TYPE_NAMES = {"game", "jvm", "default-user-jvm"};
constexpr std::array<std::string_view, 1> LOGGING_SIDE_NAMES = {"client"};
constexpr std::array<std::string_view, 1> LOGGING_TAGS = {"log4j2-xml"};

// A map key must be one of the enumeration's names; the key is checked as a string.
template<std::size_t N>
std::size_t key_index(std::array<std::string_view, N> const& names, std::string_view key, Value const& at,
                      std::string_view what)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key)
            return i;
    }
    at.fail(fmt::format("unknown variant `{}` of {}", key, what));
}

ArgumentValue read_argument_value(Value const& value)
{
    if (value.is_string())
        return value.string();
    if (value.is_array())
        return value.string_list();
    value.fail("data did not match any variant of ArgumentValue");
}

AssetIndex read_asset_index(Value const& value)
{
    Record record(value, {"id", "sha1", "size", "totalSize", "url"});
    AssetIndex index;
    index.id = record.required_string(0);
    index.sha1 = record.required_string(1);
    index.size = record.required(2).u32();
    index.totalSize = record.required(3).u32();
    index.url = record.required_string(4);
    index.extra = record.take_extra();
    return index;
}

Json to_json(AssetIndex const& index)
{
    Json object = Json::object();
    object["id"] = index.id;
    object["sha1"] = index.sha1;
    object["size"] = index.size;
    object["totalSize"] = index.totalSize;
    object["url"] = index.url;
    json::append_extra(object, index.extra);
    return object;
}

Download read_download(Value const& value)
{
    Record record(value, {"sha1", "size", "url"});
    Download download;
    download.sha1 = record.required_string(0);
    download.size = record.required(1).u32();
    download.url = record.required_string(2);
    download.extra = record.take_extra();
    return download;
}

Json to_json(Download const& download)
{
    Json object = Json::object();
    object["sha1"] = download.sha1;
    object["size"] = download.size;
    object["url"] = download.url;
    json::append_extra(object, download.extra);
    return object;
}

LogConfigDownload read_log_config_download(Value const& value)
{
    Record record(value, {"id", "sha1", "size", "url"});
    LogConfigDownload download;
    download.id = record.required_string(0);
    download.sha1 = record.required_string(1);
    download.size = record.required(2).u32();
    download.url = record.required_string(3);
    download.extra = record.take_extra();
    return download;
}

// The tag "type" may stand anywhere among the keys; the array form puts it first.
LoggingConfiguration read_logging_configuration(Value const& value)
{
    Record record(value, {"type", "argument", "file"});
    auto tag = record.present(0);
    if (!tag)
        value.fail("missing field `type`");
    tag->enumeration(LOGGING_TAGS, "LoggingConfiguration");
    LoggingConfiguration configuration;
    configuration.argument = record.required_string(1);
    configuration.file = read_log_config_download(record.required(2));
    configuration.extra = record.take_extra();
    return configuration;
}

Json to_json(LoggingConfiguration const& configuration)
{
    Json file = Json::object();
    file["id"] = configuration.file.id;
    file["sha1"] = configuration.file.sha1;
    file["size"] = configuration.file.size;
    file["url"] = configuration.file.url;
    json::append_extra(file, configuration.file.extra);
    Json object = Json::object();
    object["type"] = LOGGING_TAGS[0];
    object["argument"] = configuration.argument;
    object["file"] = std::move(file);
    json::append_extra(object, configuration.extra);
    return object;
}

} // namespace

std::string_view download_type_name(DownloadType type) { return DOWNLOAD_TYPE_NAMES[static_cast<std::size_t>(type)]; }
std::string_view argument_type_name(ArgumentType type) { return ARGUMENT_TYPE_NAMES[static_cast<std::size_t>(type)]; }

Argument read_argument(Value const& value)
{
    if (value.is_string())
        return value.string();
    if (!value.is_object() && !value.is_array())
        value.fail("data did not match any variant of Argument");
    Record record(value, {"rules", "value"});
    RuledArgument ruled;
    if (auto rules = record.present(0)) {
        // An absent list is empty; null is not a list.
        if (rules->is_null())
            rules->fail("invalid type: null, expected a sequence of rules");
        ruled.rules = rules->list<Rule>(read_rule);
    }
    ruled.value = read_argument_value(record.required(1));
    ruled.extra = record.take_extra();
    return ruled;
}

Json to_json(Argument const& argument)
{
    if (auto const* plain = std::get_if<std::string>(&argument))
        return *plain;
    auto const& ruled = std::get<RuledArgument>(argument);
    Json rules = Json::array();
    for (auto const& rule : ruled.rules)
        rules.push_back(to_json(rule));
    Json object = Json::object();
    object["rules"] = std::move(rules);
    if (auto const* one = std::get_if<std::string>(&ruled.value))
        object["value"] = *one;
    else
        object["value"] = std::get<std::vector<std::string>>(ruled.value);
    json::append_extra(object, ruled.extra);
    return object;
}

Arguments read_arguments(Value const& value)
{
    Arguments arguments;
    for (auto const& [key, list] : value.fields()) {
        auto kind = static_cast<ArgumentType>(key_index(ARGUMENT_TYPE_NAMES, key, list, "ArgumentType"));
        arguments.insert_or_assign(kind, list.list<Argument>(read_argument));
    }
    return arguments;
}

Json to_json(Arguments const& arguments)
{
    Json object = Json::object();
    for (auto const& [kind, list] : arguments) {
        Json items = Json::array();
        for (auto const& argument : list)
            items.push_back(to_json(argument));
        object[std::string(argument_type_name(kind))] = std::move(items);
    }
    return object;
}

Asset read_asset(Value const& value)
{
    Record record(value, {"hash", "size"}, json::KeepUnknown::No);
    Asset asset;
    asset.hash = record.required_string(0);
    asset.size = record.required(1).u32();
    return asset;
}

json::Decoded<AssetsIndex> decode_assets_index(std::string_view bytes)
{
    return json::decode<AssetsIndex>(bytes, [](Value const& root) {
        Record record(root, {"objects"}, json::KeepUnknown::No);
        AssetsIndex index;
        auto objects = record.required(0);
        auto fields = objects.fields();
        index.objects.reserve(fields.size());
        for (auto const& [name, asset] : fields)
            index.objects.insert_or_assign(std::string(name), read_asset(asset));
        return index;
    });
}

json::Decoded<VersionInfo> decode_version_info(std::string_view bytes)
{
    return json::decode<VersionInfo>(bytes, [](Value const& root) {
        Record record(root, {"arguments", "assetIndex", "assets", "downloads", "id", "javaVersion", "libraries",
                             "logging", "mainClass", "minecraftArguments", "minimumLauncherVersion", "releaseTime",
                             "time", "type", "data", "processors"});
        VersionInfo info;
        if (auto arguments = record.optional(0))
            info.arguments = read_arguments(*arguments);
        info.assetIndex = read_asset_index(record.required(1));
        info.assets = record.required_string(2);
        {
            auto downloads = record.required(3);
            for (auto const& [key, download] : downloads.fields()) {
                auto kind = static_cast<DownloadType>(key_index(DOWNLOAD_TYPE_NAMES, key, download, "DownloadType"));
                info.downloads.insert_or_assign(kind, read_download(download));
            }
        }
        info.id = record.required_string(4);
        if (auto java = record.optional(5))
            info.javaVersion = read_java_version(*java);
        info.libraries = record.required(6).list<Library>(read_library);
        if (auto logging = record.optional(7)) {
            std::map<LoggingSide, LoggingConfiguration> sides;
            for (auto const& [key, configuration] : logging->fields()) {
                auto side = static_cast<LoggingSide>(key_index(LOGGING_SIDE_NAMES, key, configuration, "LoggingSide"));
                sides.insert_or_assign(side, read_logging_configuration(configuration));
            }
            info.logging = std::move(sides);
        }
        info.mainClass = record.required_string(8);
        info.minecraftArguments = record.optional_string(9);
        info.minimumLauncherVersion = record.required(10).u32();
        info.releaseTime = read_date(record.required(11));
        info.time = read_date(record.required(12));
        info.type = read_version_type(record.required(13));
        if (auto data = record.optional(14))
            info.data = data->string_map<modded::SidedDataEntry>(modded::read_sided_data_entry);
        if (auto processors = record.optional(15))
            info.processors = processors->list<modded::Processor>(modded::read_processor);
        info.extra = record.take_extra();
        return info;
    });
}

std::string encode_version_info(VersionInfo const& info)
{
    Json object = Json::object();
    if (info.arguments)
        object["arguments"] = to_json(*info.arguments);
    object["assetIndex"] = to_json(info.assetIndex);
    object["assets"] = info.assets;
    Json downloads = Json::object();
    for (auto const& [kind, download] : info.downloads)
        downloads[std::string(download_type_name(kind))] = to_json(download);
    object["downloads"] = std::move(downloads);
    object["id"] = info.id;
    object["javaVersion"] = info.javaVersion ? to_json(*info.javaVersion) : Json(nullptr);
    Json libraries = Json::array();
    for (auto const& library : info.libraries)
        libraries.push_back(to_json(library));
    object["libraries"] = std::move(libraries);
    if (info.logging) {
        Json logging = Json::object();
        for (auto const& [side, configuration] : *info.logging)
            logging[std::string(LOGGING_SIDE_NAMES[static_cast<std::size_t>(side)])] = to_json(configuration);
        object["logging"] = std::move(logging);
    }
    object["mainClass"] = info.mainClass;
    if (info.minecraftArguments)
        object["minecraftArguments"] = *info.minecraftArguments;
    object["minimumLauncherVersion"] = info.minimumLauncherVersion;
    object["releaseTime"] = format_utc(info.releaseTime);
    object["time"] = format_utc(info.time);
    object["type"] = version_type_name(info.type);
    if (info.data) {
        Json data = Json::object();
        for (auto const& [key, entry] : *info.data)
            data[key] = modded::to_json(entry);
        object["data"] = std::move(data);
    }
    if (info.processors) {
        Json processors = Json::array();
        for (auto const& processor : *info.processors)
            processors.push_back(modded::to_json(processor));
        object["processors"] = std::move(processors);
    }
    json::append_extra(object, info.extra);
    return json::dump(object);
}

} // namespace quorvane::api::minecraft
