#include "korvel_auth/offline.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <openssl/evp.h>

namespace korvel_auth::offline {

Uuid offline_uuid(std::string_view username)
{
    std::string const text = "OfflinePlayer:" + std::string(username);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        korvel_common::fail_unpropagated("offline_uuid", "MD5 is unavailable");
    Uuid id{};
    std::copy(digest, digest + 16, id.data);
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0F) | 0x30);
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3F) | 0x80);
    return id;
}

MinecraftAccount offline_account(std::string_view username, Timestamp now)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_auth::offline", "offline_account");
    KORVEL_INFO("korvel_auth::offline", "creating offline account");
    MinecraftAccount account;
    account.id = offline_uuid(username);
    account.username = std::string(username);
    account.expires = now + OFFLINE_LIFETIME;
    account.kind = AccountKind::Offline;
    account.signed_out = false;
    return account;
}

std::optional<std::string> invalid_username_reason(std::string_view username)
{
    // Characters, not bytes: a multi-byte character counts once.
    std::size_t characters = 0;
    for (char c : username) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    }
    if (characters < 3 || characters > 16)
        return "username must be 3-16 characters";
    for (char c : username) {
        bool const allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed)
            return "username may only contain letters, digits, and underscores";
    }
    return std::nullopt;
}

} // namespace korvel_auth::offline
