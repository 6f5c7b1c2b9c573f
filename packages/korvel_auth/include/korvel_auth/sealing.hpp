#pragma once

// Tokens at rest: the token fields of auth.json hold ciphertext sealed with
// a 32-byte key (XSalsa20-Poly1305, a fresh random nonce per value). The key
// lives in the platform's secret store; where none is reachable it lives in
// a 0600 key file beside auth.json and the launcher says once that tokens are
// protected by file permissions only.

#include "korvel_auth/error.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_platform/secret_store.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel_auth {

// Where the sealing key is kept, as auth.json records it.
enum class KeyHome : std::uint8_t { SecretStore, KeyFile };

class TokenSealer {
public:
    static constexpr std::size_t KEY_BYTES = 32;
    using Key = std::array<std::uint8_t, KEY_BYTES>;
    // Fills the buffer with the nonce of one sealing; random by default.
    using NonceSource = std::function<void(std::span<std::uint8_t>)>;

    TokenSealer(Key key, KeyHome home, NonceSource nonces = {});

    // "" for an empty token (nothing to hide), else "sealed:v1:" + base64 of nonce and box.
    std::string seal(std::string_view token) const;
    // The token, or none when the text is not a value sealed with this key.
    std::optional<std::string> open(std::string_view sealed) const;

    KeyHome home() const { return m_home; }
    // "secret-service", "dpapi" or "file": recorded in auth.json.
    std::string home_name() const;
    void set_store_kind(std::string kind) { m_store_kind = std::move(kind); }

private:
    std::shared_ptr<Key const> m_key;
    KeyHome m_home;
    NonceSource m_nonces;
    std::string m_store_kind = "secret-service";
};

// The name of the key in the secret store, and the key file's name beside auth.json.
inline constexpr std::string_view TOKEN_KEY_NAME = "auth-token-key";
inline constexpr std::string_view TOKEN_KEY_FILE = "auth.key";

// Blocking: the key from `secrets` (made and stored there on first use), or,
// when `secrets` is null or fails, from the key file (made 0600 on first use).
AuthResult<TokenSealer> open_sealer_blocking(korvel_platform::secrets::SecretStore* secrets,
                                             std::filesystem::path const& key_file);

korvel_common::Task<AuthResult<TokenSealer>> open_sealer(
    std::shared_ptr<korvel_platform::secrets::SecretStore> secrets, std::filesystem::path key_file);

} // namespace korvel_auth
