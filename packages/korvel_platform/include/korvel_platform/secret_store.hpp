#pragma once

// The platform's store for small secrets (the key that seals the launcher's
// sign-in tokens). Secrets are short texts kept under a name.
//
// Windows: each secret is protected with DPAPI for the current user and kept
// as a file in the options' folder. Linux: the Secret Service (GNOME Keyring,
// KWallet) over the session bus through libsecret, attributes "application"
// and "name"; none is reachable without a session bus.
//
// Every call blocks (D-Bus round trips, file I/O): run it on the blocking pool.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_platform::secrets {

struct SecretStoreOptions {
    // The owner of the secrets, e.g. "Brindlecourt".
    std::string application;
    // Where DPAPI-protected files live (Windows); unused on Linux.
    std::filesystem::path folder;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret stored under `name`, or none; an error text when the store failed.
    virtual std::expected<std::optional<std::string>, std::string> lookup(std::string_view name) = 0;
    // Stores or replaces the secret; `label` is what a keyring manager shows.
    virtual std::expected<void, std::string> store(std::string_view name, std::string_view label,
                                                   std::string_view secret) = 0;
    // Removes the secret; a name with no secret is success.
    virtual std::expected<void, std::string> remove(std::string_view name) = 0;
    // "secret-service" or "dpapi".
    virtual std::string_view kind() const = 0;
};

// The platform's store, or the reason none is reachable.
std::expected<std::unique_ptr<SecretStore>, std::string> open_secret_store(SecretStoreOptions options);

} // namespace korvel_platform::secrets
