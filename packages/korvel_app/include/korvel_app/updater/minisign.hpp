#pragma once

// Checking minisign signatures (Ed25519). A release is trusted only when its
// signature was made with the configured key and its trusted comment, which
// the signature also covers, is intact.

#include "korvel_app/updater/update_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvel_app::updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id;
    std::array<std::uint8_t, 32> key;

    // The base64 line of a minisign public key ("RW…"), or a whole key file
    // with its "untrusted comment:" line.
    static std::expected<PublicKey, UpdateError> parse(std::string_view text);
};

// Verifies `message` against the text of a .minisig file and returns its
// trusted comment.
std::expected<std::string, UpdateError> verify(std::span<std::uint8_t const> message,
                                               std::string_view signature_text, PublicKey const& key);

} // namespace korvel_app::updater::minisign
