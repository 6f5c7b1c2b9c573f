#pragma once

// The account service: the account store, token renewal for launches, offline
// accounts, the default account, and the three steps of a Microsoft sign-in
// (begin, finish, cancel). Two locks: the store lock over the accounts, and
// one refresh guard per account id; a renewal takes the store lock only
// inside its guard, never the other way round.

#include "korvel_auth/account.hpp"
#include "korvel_auth/error.hpp"
#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/replies.hpp"
#include "korvel_auth/shared_store.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_events/bus.hpp>
#include <korvel_net/service/semaphore.hpp>
#include <korvel_platform/secret_store.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel_auth::service {

using korvel_common::Task;

struct AuthConfig {
    // auth.json in the home folder; none when the data folder cannot be resolved.
    std::optional<std::filesystem::path> auth_file;
    msa::MsaEndpoints endpoints = msa::MsaEndpoints::defaults();
};

// What beginning a Microsoft sign-in hands to the sign-in dialog.
struct PendingMicrosoftLogin {
    std::string login_id;
    // The address to open in the browser.
    std::string browser_url;
    std::string user_code;
    std::string verification_uri;
    std::string message;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
};

// What a launch needs of the default account.
struct LaunchCredentials {
    std::string username;
    Uuid profile_id{};
    // Empty when the account launches without one (signed out, offline).
    std::string access_token;
    AccountKind kind = AccountKind::Microsoft;
    bool signed_out = false;
};

class AuthService : public std::enable_shared_from_this<AuthService> {
public:
    // Opens the sealing key (the secret store when given and reachable, else
    // a key file beside auth.json), loads auth.json and builds the service.
    static Task<AuthResult<std::shared_ptr<AuthService>>> open(AuthConfig config, msa::MsaContext context,
                                                               korvel_events::EventBus bus,
                                                               std::shared_ptr<korvel_platform::secrets::SecretStore> secrets);
    // From a loaded store; cannot fail.
    static std::shared_ptr<AuthService> create(CredentialsStore contents, TokenSealer sealer, AuthConfig config,
                                               msa::MsaContext context, korvel_events::EventBus bus);

    store::SharedStore& shared_store() { return *m_store; }
    msa::MsaContext const& context() const { return m_context; }

    // A copy of the stored account, or AccountNotFound.
    Task<AuthResult<MinecraftAccount>> find_account(Uuid id);
    Task<AuthResult<std::vector<MinecraftAccount>>> list_accounts();
    // The account's refresh guard; made on first request and kept for the process.
    std::shared_ptr<korvel_net::service::Semaphore> refresh_guard(Uuid id);

    // Hands out the account with a usable token, renewing it first when due
    // (or always with `force`): a rejected refresh token signs the account
    // out (SessionExpired), a transient failure returns the stored account.
    Task<AuthResult<MinecraftAccount>> renew_token(Uuid id, bool force);
    // renew_token with `force`: the accounts page's explicit refresh.
    Task<AuthResult<MinecraftAccount>> refresh_account(Uuid id);
    // renew_token without `force`; an expired sign-in is not an error here:
    // the stored account is returned (INFO "launching signed-out account without a token").
    // An offline account launches only while the store holds a Microsoft
    // account (OfflineRequiresMicrosoft otherwise).
    Task<AuthResult<MinecraftAccount>> account_for_launch(Uuid id);
    // `default_user`, else the first account, else none; as stored.
    Task<AuthResult<std::optional<MinecraftAccount>>> default_account();
    Task<AuthResult<std::optional<MinecraftAccount>>> default_account_for_launch();
    Task<AuthResult<std::optional<LaunchCredentials>>> launch_credentials();

    // Checks, in order: a Microsoft account exists; the name has 3 to 16
    // characters; only ASCII letters, digits and "_"; no account has the name
    // (ASCII case ignored). Then stores and saves the new account; the
    // default stays as it was.
    Task<AuthResult<MinecraftAccount>> add_offline_account(std::string username);
    // An absent id is fine. A removed default passes to the first remaining account.
    Task<AuthResult<void>> remove_account(Uuid id);
    // None clears the default; an unknown id is AccountNotFound.
    Task<AuthResult<void>> set_default_account(std::optional<Uuid> id);
    Task<AuthResult<void>> mark_signed_out(Uuid id);
    // Debug page: the refresh token becomes a placeholder the identity
    // platform rejects and the expiry 1970-01-01, so the next renewal fails.
    Task<AuthResult<void>> corrupt_refresh_token(Uuid id);
    // Renews every Microsoft account that is due, or signed out but holding a
    // refresh token; true when any stored account changed.
    Task<bool> check_expired_sessions();

    // Binds the loopback listener, asks for a device code and records the
    // pending sign-in under a new login id.
    Task<AuthResult<PendingMicrosoftLogin>> begin_microsoft_login();
    // Waits for either sign-in against the sign-in's cancel signal and stores
    // the account (made the default when there is none).
    Task<AuthResult<MinecraftAccount>> finish_microsoft_login(PendingMicrosoftLogin record);
    // Sets the cancel flag and releases the listener and the device code when
    // no finish has taken them. Unknown ids are ignored.
    void cancel_microsoft_login(std::string const& login_id);

private:
    class CancelSignal;
    struct PendingLogin;

    AuthService(std::shared_ptr<store::SharedStore> store, AuthConfig config, msa::MsaContext context,
                korvel_events::EventBus bus);

    Timestamp now() const;

    std::shared_ptr<store::SharedStore> m_store;
    AuthConfig m_config;
    msa::MsaContext m_context;
    korvel_events::EventBus m_bus;

    std::mutex m_guards_mutex;
    std::unordered_map<Uuid, std::shared_ptr<korvel_net::service::Semaphore>, UuidHash> m_guards;

    std::mutex m_pending_mutex;
    std::map<std::string, std::shared_ptr<PendingLogin>> m_pending;
};

} // namespace korvel_auth::service
