#pragma once

// Offline accounts: no game-services identity, so the player id is derived
// from the name alone and the same name gives the same id everywhere.

#include "korvel_auth/account.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvel_auth::offline {

// How long an offline account's (empty) token counts as valid: 3,650 days.
inline constexpr std::chrono::seconds OFFLINE_LIFETIME{315'360'000};

// MD5 of "OfflinePlayer:" + name (UTF-8, exactly as given), with the version
// nibble set to 3 and the RFC 4122 variant bits: a name-based version 3 UUID
// without a namespace.
Uuid offline_uuid(std::string_view username);

// A new offline account (span `offline_account`, logs "creating offline account").
MinecraftAccount offline_account(std::string_view username, Timestamp now);

// The reason a name cannot be an offline account's: "username must be 3-16
// characters" or "username may only contain letters, digits, and
// underscores"; none for a valid name.
std::optional<std::string> invalid_username_reason(std::string_view username);

} // namespace korvel_auth::offline
