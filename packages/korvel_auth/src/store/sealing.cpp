#include "korvel_auth/sealing.hpp"

#include "private_file.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <sodium.h>

#include <mutex>
#include <set>
#include <vector>

namespace korvel_auth {

namespace {

constexpr std::string_view TARGET = "korvel_auth::store";
constexpr std::string_view SEALED_PREFIX = "sealed:v1:";

void ensure_sodium()
{
    // sodium_init is safe to call more than once and from several threads.
    if (sodium_init() < 0)
        korvel_common::fail_unpropagated("ensure_sodium", "libsodium could not initialise");
}

std::string to_base64(std::span<std::uint8_t const> bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text)
{
    std::vector<std::uint8_t> out(text.size());
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<TokenSealer::Key> key_from_text(std::string_view text)
{
    auto bytes = from_base64(text);
    if (!bytes || bytes->size() != TokenSealer::KEY_BYTES)
        return std::nullopt;
    TokenSealer::Key key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return key;
}

TokenSealer::Key fresh_key()
{
    ensure_sodium();
    TokenSealer::Key key{};
    crypto_secretbox_keygen(key.data());
    return key;
}

// Said once per key file for the life of the process.
void warn_file_permissions_once(std::filesystem::path const& key_file, std::string const& reason)
{
    static std::mutex mutex;
    static std::set<std::filesystem::path> warned;
    {
        std::lock_guard lock(mutex);
        if (!warned.insert(key_file).second)
            return;
    }
    KORVEL_WARN(TARGET, "no secret store is reachable; sign-in tokens are protected by file permissions only",
                {"reason", reason});
}

} // namespace

TokenSealer::TokenSealer(Key key, KeyHome home, NonceSource nonces)
    : m_key(std::make_shared<Key const>(key)), m_home(home), m_nonces(std::move(nonces))
{
    ensure_sodium();
    sodium_memzero(key.data(), key.size());
}

std::string TokenSealer::home_name() const { return m_home == KeyHome::KeyFile ? "file" : m_store_kind; }

std::string TokenSealer::seal(std::string_view token) const
{
    if (token.empty())
        return {};
    std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size());
    std::span<std::uint8_t> nonce(out.data(), crypto_secretbox_NONCEBYTES);
    if (m_nonces)
        m_nonces(nonce);
    else
        randombytes_buf(nonce.data(), nonce.size());
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<unsigned char const*>(token.data()), token.size(), nonce.data(),
                          m_key->data());
    return std::string(SEALED_PREFIX) + to_base64(out);
}

std::optional<std::string> TokenSealer::open(std::string_view sealed) const
{
    if (sealed.empty())
        return std::string();
    if (!sealed.starts_with(SEALED_PREFIX))
        return std::nullopt;
    auto bytes = from_base64(sealed.substr(SEALED_PREFIX.size()));
    if (!bytes || bytes->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    std::string token(bytes->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()),
                                   bytes->data() + crypto_secretbox_NONCEBYTES,
                                   bytes->size() - crypto_secretbox_NONCEBYTES, bytes->data(), m_key->data()) != 0)
        return std::nullopt;
    return token;
}

AuthResult<TokenSealer> open_sealer_blocking(korvel_platform::secrets::SecretStore* secrets,
                                             std::filesystem::path const& key_file)
{
    std::string reason = "no secret store";
    if (secrets) {
        auto stored = secrets->lookup(TOKEN_KEY_NAME);
        if (stored && *stored) {
            if (auto key = key_from_text(**stored)) {
                TokenSealer sealer(*key, KeyHome::SecretStore);
                sealer.set_store_kind(std::string(secrets->kind()));
                return sealer;
            }
            reason = "the stored key is malformed";
        } else if (stored) {
            auto key = fresh_key();
            auto text = to_base64(key);
            auto saved = secrets->store(TOKEN_KEY_NAME, "Brindlecourt sign-in token key", text);
            sodium_memzero(text.data(), text.size());
            if (saved) {
                TokenSealer sealer(key, KeyHome::SecretStore);
                sealer.set_store_kind(std::string(secrets->kind()));
                return sealer;
            }
            reason = saved.error();
        } else {
            reason = stored.error();
        }
    }

    warn_file_permissions_once(key_file, reason);
    auto existing = detail::read_private_file(key_file, 1024);
    if (!existing)
        return std::unexpected(AuthError(std::move(existing).error()));
    if (*existing) {
        if (auto key = key_from_text(**existing))
            return TokenSealer(*key, KeyHome::KeyFile);
        KORVEL_WARN(TARGET, "the token key file is malformed; making a new key",
                    {"path", korvel_common::paths::display(key_file)});
    }
    auto key = fresh_key();
    auto written = detail::write_private_file(key_file, to_base64(key));
    if (!written)
        return std::unexpected(AuthError(std::move(written).error()));
    return TokenSealer(key, KeyHome::KeyFile);
}

korvel_common::Task<AuthResult<TokenSealer>> open_sealer(
    std::shared_ptr<korvel_platform::secrets::SecretStore> secrets, std::filesystem::path key_file)
{
    auto work = [secrets = std::move(secrets), key_file = std::move(key_file)]() {
        return open_sealer_blocking(secrets.get(), key_file);
    };
    auto result = co_await korvel_common::run_blocking(std::move(work));
    if (!result)
        co_return std::unexpected(AuthError(vellaio::VellaIOError(std::move(result).error())));
    co_return std::move(*result);
}

} // namespace korvel_auth
