#pragma once

// The small rules the profile fetches share: the player key, the cache file,
// freshness, the authorisation header, secure texture addresses and the view
// of a full profile.

#include "korvel_mc/profile/documents.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvel_mc::profile {

// The player key: white space (Unicode) and "-" removed at both ends; inner
// hyphens and letter case stay.
std::string_view normalize_uuid(std::string_view uuid);

// Whether a normalised uuid may go into an address: 32 hex digits, or 36
// characters with hyphens at positions 8, 13, 18 and 23 and hex elsewhere.
bool is_valid_uuid(std::string_view uuid);

std::pair<std::string, std::string> bearer_authorization(std::string_view token);

// Every "http://" + host becomes "https://" + host; nothing else changes.
std::string secure_texture_url(std::string_view url, std::string_view texture_host);
MojangFullPlayerProfile secure_profile_texture_urls(MojangFullPlayerProfile profile, std::string_view texture_host);

// The first skin and cape whose state is "active" in any ASCII case give the addresses and the slim flag.
PlayerProfileView view_from_full_profile(MojangFullPlayerProfile profile);

// <profiles cache folder>/<sha1 of the key, 40 lower-case hex digits>.json.
std::filesystem::path profile_cache_path(std::filesystem::path const& profiles_dir, std::string_view uuid);

// Less than six hours old at `now`; a time stamp in the future counts as fresh.
bool cached_profile_is_fresh(CachedProfile const& cached, UtcDateTime now);

UtcDateTime utc_now();

} // namespace korvel_mc::profile
