#pragma once

// The account service's in-memory copy of auth.json behind one asynchronous
// lock (the store lock). Every read and every change of the store holds the
// lock; a write of auth.json happens with the lock held, so the file never
// goes backwards.

#include "korvel_auth/account.hpp"
#include "korvel_auth/error.hpp"
#include "korvel_auth/sealing.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_net/service/semaphore.hpp>

#include <filesystem>
#include <memory>
#include <optional>

namespace korvel_auth::store {

using korvel_common::Task;

class SharedStore {
public:
    SharedStore(CredentialsStore contents, std::optional<std::filesystem::path> auth_file, TokenSealer sealer);

    // Access to the contents while the lock is held.
    class Guard {
    public:
        CredentialsStore& operator*() { return m_store->m_contents; }
        CredentialsStore* operator->() { return &m_store->m_contents; }
        // Writes the whole store to auth.json (store::save).
        Task<AuthResult<void>> save();

    private:
        friend class SharedStore;
        Guard(SharedStore* store, korvel_net::service::Semaphore::Permit permit)
            : m_store(store), m_permit(std::move(permit))
        {}
        SharedStore* m_store;
        korvel_net::service::Semaphore::Permit m_permit;
    };

    // Waits for the lock; fails only when the waiting call was abandoned.
    Task<AuthResult<Guard>> lock();

    std::optional<std::filesystem::path> const& auth_file() const { return m_auth_file; }
    TokenSealer const& sealer() const { return m_sealer; }

private:
    CredentialsStore m_contents;
    std::optional<std::filesystem::path> m_auth_file;
    TokenSealer m_sealer;
    std::shared_ptr<korvel_net::service::Semaphore> m_lock;
};

// Puts the renewed account under its id (every field replaced, the default
// untouched) and writes auth.json, all under the store lock; DEBUG "stored
// refreshed Microsoft account" after a successful write. The in-memory store
// keeps the account when the write fails.
Task<AuthResult<void>> commit_refreshed_account(SharedStore& store, MinecraftAccount account);

// Sets `signed_out` and empties `access_token` of the stored entry (the
// refresh token, expiry and the rest stay) and writes auth.json, under the
// store lock. AccountNotFound (nothing written) when there is no such entry.
Task<AuthResult<void>> mark_signed_out(SharedStore& store, Uuid id);

} // namespace korvel_auth::store
