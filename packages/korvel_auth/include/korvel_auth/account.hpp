#pragma once

// The stored account and the account store. A Microsoft account carries the
// game-services access token and the Microsoft refresh token; an offline
// account carries neither. Tokens are credentials: no log line, error text or
// diagnostic form shows them.

#include <boost/functional/hash.hpp>
#include <boost/uuid/uuid.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvel_auth {

using Uuid = boost::uuids::uuid;
using Timestamp = std::chrono::sys_seconds;

enum class AccountKind : std::uint8_t { Microsoft, Offline };

// "microsoft" or "offline".
std::string_view account_kind_name(AccountKind kind);

struct MinecraftAccount {
    Uuid id{};
    std::string username;
    // The game-services token; may be empty.
    std::string access_token;
    // The Microsoft refresh token; may be empty.
    std::string refresh_token;
    Timestamp expires{};
    AccountKind kind = AccountKind::Microsoft;
    bool signed_out = false;

    bool operator==(MinecraftAccount const&) const = default;
};

struct UuidHash {
    std::size_t operator()(Uuid const& id) const { return boost::hash_range(id.begin(), id.end()); }
};

// The contents of auth.json.
struct CredentialsStore {
    std::unordered_map<Uuid, MinecraftAccount, UuidHash> users;
    std::optional<Uuid> default_user;

    // The account the store yields first, or none.
    MinecraftAccount const* first() const;
    MinecraftAccount const* find(Uuid const& id) const;
};

// The usual lower-case hyphenated form of 36 characters.
std::string uuid_text(Uuid const& id);
// The 32 lower-case hex digits without hyphens.
std::string uuid_simple(Uuid const& id);
// Either form, hex digits of any case; none otherwise.
std::optional<Uuid> parse_uuid(std::string_view text);

// "2024-05-01T12:00:00Z".
std::string rfc3339(Timestamp time);
std::optional<Timestamp> parse_rfc3339(std::string_view text);

namespace data {

// Tokens this close to their expiry are renewed before use.
inline constexpr std::chrono::seconds EXPIRY_MARGIN{60};

// True when `expires` is at or before `now` advanced by 60 seconds.
bool is_expiring(MinecraftAccount const& account, Timestamp now);

} // namespace data

} // namespace korvel_auth
