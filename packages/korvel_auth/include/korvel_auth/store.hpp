#pragma once

// auth.json: the account store on disk. Account ids are hyphenated UUIDs,
// `expires` is RFC 3339 UTC, and the token fields hold sealed values. The
// file is written whole by atomic replacement, mode 0600.

#include "korvel_auth/account.hpp"
#include "korvel_auth/error.hpp"
#include "korvel_auth/sealing.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_auth::store {

using korvel_common::Task;
using Path = std::filesystem::path;

// auth.json is small; a bigger file is treated as damaged.
inline constexpr std::size_t AUTH_FILE_LIMIT = 4 * 1024 * 1024;

// The file's text: members in a fixed order, accounts ordered by id.
std::string to_json(CredentialsStore const& store, TokenSealer const& sealer);

struct Parsed {
    CredentialsStore store;
    // Accounts whose sealed tokens could not be opened with this key; they
    // were loaded signed out, with empty tokens.
    std::size_t unopened = 0;
};
// The store from the file's text, or the reason it cannot be read.
std::expected<Parsed, std::string> from_json(std::string_view text, TokenSealer const& sealer);

// Reads auth.json. A missing file is an empty store; a file that cannot be
// read or parsed is an empty store and the WARN "failed to read auth file:
// {}" (the file is moved aside to auth.json.corrupt so that nothing is lost).
// Fails only with Paths when there is no path.
Task<AuthResult<CredentialsStore>> load(std::optional<Path> auth_file, TokenSealer sealer);

// Writes the whole store (span `save`): Paths without a path, Io when the write fails.
Task<AuthResult<void>> save(std::optional<Path> auth_file, CredentialsStore store, TokenSealer sealer);

} // namespace korvel_auth::store
