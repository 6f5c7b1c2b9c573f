#include "korvel_app/updater/minisign.hpp"

#include <cstring>
#include <fmt/format.h>
#include <sodium.h>
#include <vector>

namespace korvel_app::updater {

std::string UpdateError::debug() const {
    if (m_source)
        return fmt::format("UpdateError {{ message: {}, source: {} }}", korvel_common::debug_quote(m_message),
                           m_source->debug());
    return fmt::format("UpdateError {{ message: {} }}", korvel_common::debug_quote(m_message));
}

namespace minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool ensure_sodium() {
    static bool const ready = sodium_init() >= 0;
    return ready;
}

std::expected<std::vector<std::uint8_t>, UpdateError>
decode_base64(std::string_view text, std::size_t expected_size, std::string_view what) {
    std::vector<std::uint8_t> out(expected_size + 3);
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != expected_size)
        return std::unexpected(UpdateError(fmt::format("the {} is not valid", what)));
    out.resize(length);
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

std::expected<PublicKey, UpdateError> PublicKey::parse(std::string_view text) {
    std::string_view line;
    for (auto const candidate : lines_of(text)) {
        if (!candidate.empty() && !candidate.starts_with(untrusted_prefix)) {
            line = candidate;
            break;
        }
    }
    auto decoded = decode_base64(line, 42, "update signing key");
    if (!decoded)
        return std::unexpected(decoded.error());
    if ((*decoded)[0] != 'E' || (*decoded)[1] != 'd')
        return std::unexpected(UpdateError("the update signing key is not an Ed25519 key"));
    PublicKey key{};
    std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
    std::memcpy(key.key.data(), decoded->data() + 10, 32);
    return key;
}

std::expected<std::string, UpdateError> verify(std::span<std::uint8_t const> message,
                                               std::string_view signature_text, PublicKey const& key) {
    if (!ensure_sodium())
        return std::unexpected(UpdateError("the signature library could not start"));
    auto const lines = lines_of(signature_text);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(UpdateError("the update signature is not in the minisign format"));
    auto signature = decode_base64(lines[1], 74, "update signature");
    if (!signature)
        return std::unexpected(signature.error());
    auto global = decode_base64(lines[3], 64, "update signature");
    if (!global)
        return std::unexpected(global.error());

    auto const algorithm = std::string_view(reinterpret_cast<char const*>(signature->data()), 2);
    bool const prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return std::unexpected(UpdateError("the update signature uses an unknown algorithm"));
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0)
        return std::unexpected(UpdateError("the update is signed with another key"));
    std::uint8_t const* sig = signature->data() + 10;

    int verified = 0;
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(sig, message.data(), message.size(), key.key.data());
    }
    if (verified != 0)
        return std::unexpected(UpdateError("the update signature does not match the package"));

    // The global signature covers the file signature and the trusted comment.
    auto const comment = lines[2].substr(trusted_prefix.size());
    std::vector<std::uint8_t> signed_comment(sig, sig + 64);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return std::unexpected(UpdateError("the trusted comment of the update signature was altered"));
    return std::string(comment);
}

} // namespace minisign

} // namespace korvel_app::updater
