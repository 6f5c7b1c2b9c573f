#include "korvel_mc/profile/documents.hpp"

#include <array>

namespace korvel_mc::profile {

namespace {

using quorvane::json::KeepUnknown;
using quorvane::json::Record;
using quorvane::json::Value;
using Json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 4> VARIANT_NAMES = {"classic", "CLASSIC", "slim", "SLIM"};

MojangSkin read_skin(Value const& value)
{
    Record record(value, {"id", "state", "url", "variant"}, KeepUnknown::No);
    MojangSkin skin;
    skin.id = record.required_string(0);
    skin.state = record.required_string(1);
    skin.url = record.required_string(2);
    skin.variant = record.required(3).enumeration(VARIANT_NAMES, "SkinVariant") < 2 ? SkinVariant::Classic
                                                                                       : SkinVariant::Slim;
    return skin;
}

MojangCape read_cape(Value const& value)
{
    Record record(value, {"id", "state", "url", "alias"}, KeepUnknown::No);
    MojangCape cape;
    cape.id = record.required_string(0);
    cape.state = record.required_string(1);
    cape.url = record.required_string(2);
    cape.alias = record.required_string(3);
    return cape;
}

PlayerProfileView read_view(Value const& value)
{
    Record record(value, {"uuid", "username", "is_slim", "skin_url", "cape_url", "skins", "capes"}, KeepUnknown::No);
    PlayerProfileView view;
    view.uuid = record.required_string(0);
    view.username = record.required_string(1);
    view.is_slim = record.required(2).boolean();
    view.skin_url = record.optional_string(3);
    view.cape_url = record.optional_string(4);
    view.skins = record.required(5).list<MojangSkin>(read_skin);
    view.capes = record.required(6).list<MojangCape>(read_cape);
    return view;
}

Json to_json(PlayerProfileView const& view)
{
    auto optional = [](std::optional<std::string> const& text) { return text ? Json(*text) : Json(nullptr); };
    Json skins = Json::array();
    for (auto const& skin : view.skins) {
        Json entry = Json::object();
        entry["id"] = skin.id;
        entry["state"] = skin.state;
        entry["url"] = skin.url;
        entry["variant"] = skin.variant == SkinVariant::Slim ? "slim" : "classic";
        skins.push_back(std::move(entry));
    }
    Json capes = Json::array();
    for (auto const& cape : view.capes) {
        Json entry = Json::object();
        entry["id"] = cape.id;
        entry["state"] = cape.state;
        entry["url"] = cape.url;
        entry["alias"] = cape.alias;
        capes.push_back(std::move(entry));
    }
    Json object = Json::object();
    object["uuid"] = view.uuid;
    object["username"] = view.username;
    object["is_slim"] = view.is_slim;
    object["skin_url"] = optional(view.skin_url);
    object["cape_url"] = optional(view.cape_url);
    object["skins"] = std::move(skins);
    object["capes"] = std::move(capes);
    return object;
}

std::optional<Texture> read_texture(Record const& record, std::size_t index)
{
    auto value = record.optional(index);
    if (!value)
        return std::nullopt;
    Record texture_record(*value, {"url", "metadata"}, KeepUnknown::No);
    Texture texture;
    texture.url = texture_record.required_string(0);
    if (auto metadata = texture_record.present(1)) {
        // Absent metadata means no model; null is not a metadata record.
        Record metadata_record(*metadata, {"model"}, KeepUnknown::No);
        texture.metadata = TextureMetadata{metadata_record.optional_string(0)};
    }
    return texture;
}

} // namespace

Decoded<CachedProfile> decode_cached_profile(std::string_view bytes)
{
    return quorvane::json::decode<CachedProfile>(bytes, [](Value const& root) {
        Record record(root, {"fetched_at", "view"}, KeepUnknown::No);
        CachedProfile cached;
        auto fetched_at = record.required(0);
        auto parsed = quorvane::parse_rfc3339(fetched_at.string_view());
        if (!parsed)
            fetched_at.fail(fmt::format("invalid date: {}", parsed.error()));
        cached.fetched_at = *parsed;
        cached.view = read_view(record.required(1));
        return cached;
    });
}

Decoded<PlayerProfileView> decode_profile_view(std::string_view bytes)
{
    return quorvane::json::decode<PlayerProfileView>(bytes, [](Value const& root) { return read_view(root); });
}

Decoded<MojangFullPlayerProfile> decode_full_profile(std::string_view bytes)
{
    return quorvane::json::decode<MojangFullPlayerProfile>(bytes, [](Value const& root) {
        Record record(root, {"id", "username", "skins", "capes", "name"}, KeepUnknown::No);
        MojangFullPlayerProfile profile;
        profile.id = record.required_string(0);
        if (record.present(1) && record.present(4))
            root.fail("duplicate field `username`");
        profile.username = record.present(4) ? record.required_string(4) : record.required_string(1);
        profile.skins = record.required(2).list<MojangSkin>(read_skin);
        profile.capes = record.required(3).list<MojangCape>(read_cape);
        return profile;
    });
}

std::string encode_cached_profile(CachedProfile const& cached)
{
    Json object = Json::object();
    object["fetched_at"] = quorvane::format_utc(cached.fetched_at);
    object["view"] = to_json(cached.view);
    return quorvane::json::dump(object);
}

Decoded<SessionResponse> decode_session_response(std::string_view bytes)
{
    return quorvane::json::decode<SessionResponse>(bytes, [](Value const& root) {
        Record record(root, {"id", "name", "properties"}, KeepUnknown::No);
        SessionResponse response;
        response.id = record.required_string(0);
        response.name = record.required_string(1);
        response.properties = record.required(2).list<SessionProperty>([](Value const& value) {
            Record property(value, {"name", "value"}, KeepUnknown::No);
            return SessionProperty{property.required_string(0), property.required_string(1)};
        });
        return response;
    });
}

Decoded<Textures> decode_textures_property(std::string_view bytes)
{
    return quorvane::json::decode<Textures>(bytes, [](Value const& root) {
        Record record(root, {"textures"}, KeepUnknown::No);
        auto textures_value = record.required(0);
        Record textures(textures_value, {"SKIN", "CAPE"}, KeepUnknown::No);
        return Textures{read_texture(textures, 0), read_texture(textures, 1)};
    });
}

} // namespace korvel_mc::profile
