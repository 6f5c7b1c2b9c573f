#pragma once

// Player profile documents: the view the GUI shows, the game services' own
// profile of the signed-in account, the cached copy, and the session server's reply.

#include <quorvane/json/strict_reader.hpp>
#include <quorvane/time.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_mc::profile {

using quorvane::UtcDateTime;
using quorvane::json::Decoded;

enum class SkinVariant : unsigned char { Classic, Slim };

struct MojangSkin {
    std::string id;
    std::string state;
    std::string url;
    SkinVariant variant = SkinVariant::Classic;
    bool operator==(MojangSkin const&) const = default;
};

struct MojangCape {
    std::string id;
    std::string state;
    std::string url;
    std::string alias;
    bool operator==(MojangCape const&) const = default;
};

struct PlayerProfileView {
    std::string uuid;
    std::string username;
    bool is_slim = false;
    std::optional<std::string> skin_url;
    std::optional<std::string> cape_url;
    std::vector<MojangSkin> skins;
    std::vector<MojangCape> capes;
    bool operator==(PlayerProfileView const&) const = default;
};

struct MojangFullPlayerProfile {
    std::string id;
    std::string username; // read from "username" or "name", never both
    std::vector<MojangSkin> skins;
    std::vector<MojangCape> capes;
    bool operator==(MojangFullPlayerProfile const&) const = default;
};

struct CachedProfile {
    UtcDateTime fetched_at;
    PlayerProfileView view;
    bool operator==(CachedProfile const&) const = default;
};

inline constexpr std::string_view FULL_PROFILE_TYPE_NAME = "korvel_mc::profile::MojangFullPlayerProfile";
inline constexpr std::string_view SESSION_RESPONSE_TYPE_NAME = "korvel_mc::profile::Response";

Decoded<CachedProfile> decode_cached_profile(std::string_view bytes);
Decoded<PlayerProfileView> decode_profile_view(std::string_view bytes);
Decoded<MojangFullPlayerProfile> decode_full_profile(std::string_view bytes);
// Compact, keys in table order, absent addresses as null.
std::string encode_cached_profile(CachedProfile const& cached);

// The session server's reply and its decoded "textures" property.
struct SessionProperty {
    std::string name;
    std::string value;
};
struct SessionResponse {
    std::string id;
    std::string name;
    std::vector<SessionProperty> properties;
};
struct TextureMetadata {
    std::optional<std::string> model;
};
struct Texture {
    std::string url;
    std::optional<TextureMetadata> metadata;
};
struct Textures {
    std::optional<Texture> skin;
    std::optional<Texture> cape;
};

Decoded<SessionResponse> decode_session_response(std::string_view bytes);
Decoded<Textures> decode_textures_property(std::string_view bytes);

} // namespace korvel_mc::profile
