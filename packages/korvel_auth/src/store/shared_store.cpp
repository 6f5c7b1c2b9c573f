#include "korvel_auth/shared_store.hpp"

#include "korvel_auth/store.hpp"

#include <korvel_common/result.hpp>

namespace korvel_auth::store {

using korvel_common::log::Level;

namespace {
constexpr std::string_view TARGET = "korvel_auth::store";
}

SharedStore::SharedStore(CredentialsStore contents, std::optional<std::filesystem::path> auth_file, TokenSealer sealer)
    : m_contents(std::move(contents))
    , m_auth_file(std::move(auth_file))
    , m_sealer(std::move(sealer))
    , m_lock(korvel_net::service::Semaphore::create(1))
{}

Task<AuthResult<SharedStore::Guard>> SharedStore::lock()
{
    auto permit = co_await m_lock->acquire();
    if (!permit)
        co_return std::unexpected(AuthError(vellaio::VellaIOError(korvel_common::operation_abandoned())));
    co_return Guard(this, std::move(*permit));
}

Task<AuthResult<void>> SharedStore::Guard::save()
{
    co_return co_await store::save(m_store->m_auth_file, m_store->m_contents, m_store->m_sealer);
}

Task<AuthResult<void>> commit_refreshed_account(SharedStore& store, MinecraftAccount account)
{
    KORVEL_SPAN(Level::Debug, TARGET, "commit_refreshed_account", {"account.id", uuid_text(account.id)});
    CO_TRY_ASSIGN(guard, co_await store.lock());
    auto const id = account.id;
    guard->users.insert_or_assign(id, std::move(account));
    CO_TRY(co_await guard.save());
    KORVEL_DEBUG(TARGET, "stored refreshed Microsoft account");
    co_return AuthResult<void>{};
}

Task<AuthResult<void>> mark_signed_out(SharedStore& store, Uuid id)
{
    KORVEL_SPAN(Level::Debug, TARGET, "mark_signed_out", {"id", uuid_text(id)});
    CO_TRY_ASSIGN(guard, co_await store.lock());
    auto found = guard->users.find(id);
    if (found == guard->users.end())
        co_return std::unexpected(AuthError(AuthError::AccountNotFound{id}));
    found->second.signed_out = true;
    found->second.access_token.clear();
    CO_TRY(co_await guard.save());
    co_return AuthResult<void>{};
}

} // namespace korvel_auth::store
