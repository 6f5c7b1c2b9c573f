#include "korvel_mc/profile/helpers.hpp"

#include <korvel_common/text.hpp>
#include <quorvane/api/modded/manifest.hpp>

#include <openssl/sha.h>

#include <chrono>

namespace korvel_mc::profile {

namespace {

// Length of the white space character starting at `at` (ASCII, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), or 0.
std::size_t space_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    auto c = byte(at);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
        return 2;
    if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
        return 3;
    if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) <= 0x8A || byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9 || byte(at + 2) == 0xAF))
        return 3;
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F)
        return 3;
    if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
        return 3;
    return 0;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

std::string_view normalize_uuid(std::string_view uuid)
{
    while (!uuid.empty()) {
        if (uuid.front() == '-') {
            uuid.remove_prefix(1);
        } else if (auto n = space_at(uuid, 0)) {
            uuid.remove_prefix(n);
        } else {
            break;
        }
    }
    while (!uuid.empty()) {
        if (uuid.back() == '-') {
            uuid.remove_suffix(1);
            continue;
        }
        bool removed = false;
        for (std::size_t n = 1; n <= 3 && n <= uuid.size(); ++n) {
            if (space_at(uuid, uuid.size() - n) == n) {
                uuid.remove_suffix(n);
                removed = true;
                break;
            }
        }
        if (!removed)
            break;
    }
    return uuid;
}

bool is_valid_uuid(std::string_view uuid)
{
    if (uuid.size() == 32)
        return std::ranges::all_of(uuid, is_hex);
    if (uuid.size() != 36)
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? uuid[i] != '-' : !is_hex(uuid[i]))
            return false;
    }
    return true;
}

std::pair<std::string, std::string> bearer_authorization(std::string_view token)
{
    return {"Authorization", fmt::format("Bearer {}", token)};
}

std::string secure_texture_url(std::string_view url, std::string_view texture_host)
{
    return quorvane::api::modded::replace_all(url, fmt::format("http://{}", texture_host),
                                              fmt::format("https://{}", texture_host));
}

MojangFullPlayerProfile secure_profile_texture_urls(MojangFullPlayerProfile profile, std::string_view texture_host)
{
    for (auto& skin : profile.skins)
        skin.url = secure_texture_url(skin.url, texture_host);
    for (auto& cape : profile.capes)
        cape.url = secure_texture_url(cape.url, texture_host);
    return profile;
}

PlayerProfileView view_from_full_profile(MojangFullPlayerProfile profile)
{
    PlayerProfileView view;
    view.uuid = std::move(profile.id);
    view.username = std::move(profile.username);
    for (auto const& skin : profile.skins) {
        if (korvel_common::text::ascii_iequals(skin.state, "active")) {
            view.skin_url = skin.url;
            view.is_slim = skin.variant == SkinVariant::Slim;
            break;
        }
    }
    for (auto const& cape : profile.capes) {
        if (korvel_common::text::ascii_iequals(cape.state, "active")) {
            view.cape_url = cape.url;
            break;
        }
    }
    view.skins = std::move(profile.skins);
    view.capes = std::move(profile.capes);
    return view;
}

std::filesystem::path profile_cache_path(std::filesystem::path const& profiles_dir, std::string_view uuid)
{
    auto key = normalize_uuid(uuid);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<unsigned char const*>(key.data()), key.size(), digest);
    std::string name;
    for (auto byte : digest)
        name += fmt::format("{:02x}", byte);
    return profiles_dir / (name + ".json");
}

bool cached_profile_is_fresh(CachedProfile const& cached, UtcDateTime now)
{
    constexpr std::int64_t SIX_HOURS = 21600;
    auto seconds = now.seconds - cached.fetched_at.seconds;
    auto nanos = static_cast<std::int64_t>(now.nanos) - static_cast<std::int64_t>(cached.fetched_at.nanos);
    return seconds < SIX_HOURS || (seconds == SIX_HOURS && nanos < 0);
}

UtcDateTime utc_now()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    auto seconds = nanos >= 0 ? nanos / 1'000'000'000 : -((-nanos + 999'999'999) / 1'000'000'000);
    return {seconds, static_cast<std::uint32_t>(nanos - seconds * 1'000'000'000)};
}

} // namespace korvel_mc::profile
