#include "korvel_auth/service.hpp"

#include "korvel_auth/msa/browser.hpp"
#include "korvel_auth/msa/device.hpp"
#include "korvel_auth/msa/dual.hpp"
#include "korvel_auth/msa/progress.hpp"
#include "korvel_auth/msa/refresh.hpp"
#include "korvel_auth/offline.hpp"
#include "korvel_auth/store.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/result.hpp>
#include <korvel_events/notify.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <sodium.h>

#include <atomic>

namespace korvel_auth::service {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_auth::service";

enum class Renewal { Keep, Renew, Expired };

// The renewal rule, applied to a freshly read copy.
Renewal decide(MinecraftAccount const& account, bool force, Timestamp now)
{
    if (account.kind == AccountKind::Offline)
        return Renewal::Keep;
    if (account.signed_out)
        return account.refresh_token.empty() ? Renewal::Expired : Renewal::Renew;
    if (force || data::is_expiring(account, now))
        return Renewal::Renew;
    return Renewal::Keep;
}

AuthError abandoned() { return AuthError(vellaio::VellaIOError(korvel_common::operation_abandoned())); }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string fresh_login_id()
{
    if (sodium_init() < 0)
        korvel_common::fail_unpropagated("fresh_login_id", "libsodium could not initialise");
    Uuid id{};
    randombytes_buf(id.data, sizeof id.data);
    return uuid_simple(id);
}

} // namespace

// Fired once by a cancel; a finish waits on it next to the sign-in.
class AuthService::CancelSignal {
public:
    explicit CancelSignal(asio::any_io_executor executor) : m_channel(std::move(executor), 1) {}

    void fire()
    {
        if (!m_fired.exchange(true))
            m_channel.try_send(boost::system::error_code());
    }
    bool fired() const { return m_fired.load(); }

    Task<void> wait()
    {
        if (fired())
            co_return;
        auto [ec] = co_await m_channel.async_receive(asio::as_tuple(asio::use_awaitable));
        (void)ec;
    }

private:
    std::atomic<bool> m_fired{false};
    asio::experimental::concurrent_channel<void(boost::system::error_code)> m_channel;
};

struct AuthService::PendingLogin {
    std::shared_ptr<CancelSignal> cancel;
    // Until a finish takes them.
    std::unique_ptr<msa::BrowserSignIn> browser;
    std::optional<msa::DeviceCodeLogin> device;
    bool taken = false;
};

AuthService::AuthService(std::shared_ptr<store::SharedStore> store, AuthConfig config, msa::MsaContext context,
                         korvel_events::EventBus bus)
    : m_store(std::move(store)), m_config(std::move(config)), m_context(std::move(context)), m_bus(std::move(bus))
{}

std::shared_ptr<AuthService> AuthService::create(CredentialsStore contents, TokenSealer sealer, AuthConfig config,
                                                 msa::MsaContext context, korvel_events::EventBus bus)
{
    auto shared = std::make_shared<store::SharedStore>(std::move(contents), config.auth_file, std::move(sealer));
    return std::shared_ptr<AuthService>(
        new AuthService(std::move(shared), std::move(config), std::move(context), std::move(bus)));
}

Task<AuthResult<std::shared_ptr<AuthService>>> AuthService::open(
    AuthConfig config, msa::MsaContext context, korvel_events::EventBus bus,
    std::shared_ptr<korvel_platform::secrets::SecretStore> secrets)
{
    if (!config.auth_file)
        co_return std::unexpected(AuthError(AuthError::Paths{}));
    auto key_file = config.auth_file->parent_path() / TOKEN_KEY_FILE;
    CO_TRY_ASSIGN(sealer, co_await open_sealer(std::move(secrets), std::move(key_file)));
    CO_TRY_ASSIGN(contents, co_await store::load(config.auth_file, sealer));
    co_return create(std::move(contents), std::move(sealer), std::move(config), std::move(context), std::move(bus));
}

Timestamp AuthService::now() const { return std::chrono::floor<std::chrono::seconds>(m_context.clock->wall_now()); }

Task<AuthResult<MinecraftAccount>> AuthService::find_account(Uuid id)
{
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    auto const* account = guard->find(id);
    if (!account)
        co_return std::unexpected(AuthError(AuthError::AccountNotFound{id}));
    co_return *account;
}

Task<AuthResult<std::vector<MinecraftAccount>>> AuthService::list_accounts()
{
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    std::vector<MinecraftAccount> accounts;
    for (auto const& [id, account] : guard->users)
        accounts.push_back(account);
    co_return accounts;
}

std::shared_ptr<korvel_net::service::Semaphore> AuthService::refresh_guard(Uuid id)
{
    std::lock_guard lock(m_guards_mutex);
    auto& guard = m_guards[id];
    if (!guard)
        guard = korvel_net::service::Semaphore::create(1);
    return guard;
}

Task<AuthResult<MinecraftAccount>> AuthService::renew_token(Uuid id, bool force)
{
    KORVEL_SPAN(Level::Debug, TARGET, "renew_token", {"force", force ? "true" : "false"}, {"id", uuid_text(id)});
    // A fresh, offline or spent account is answered without the guard.
    CO_TRY_ASSIGN(first, co_await find_account(id));
    auto decision = decide(first, force, now());
    if (decision == Renewal::Keep)
        co_return first;
    if (decision == Renewal::Expired)
        co_return std::unexpected(AuthError(AuthError::SessionExpired{first.username}));

    auto guard = refresh_guard(id);
    auto permit = co_await guard->acquire();
    if (!permit)
        co_return std::unexpected(abandoned());

    // Another renewal may have finished while this one waited.
    CO_TRY_ASSIGN(copy, co_await find_account(id));
    decision = decide(copy, force, now());
    if (decision == Renewal::Keep)
        co_return copy;
    if (decision == Renewal::Expired)
        co_return std::unexpected(AuthError(AuthError::SessionExpired{copy.username}));

    KORVEL_INFO(TARGET, "renewing Microsoft access token", {"username", copy.username});
    auto renewed = co_await msa::refresh_microsoft_account(m_context, copy);
    if (renewed) {
        CO_TRY(co_await store::commit_refreshed_account(*m_store, *renewed));
        co_return std::move(*renewed);
    }
    if (renewed.error().is<msa::MsaError::RefreshTokenRevoked>()) {
        KORVEL_WARN(TARGET, "refresh token rejected, marking account signed out", {"username", copy.username});
        CO_TRY(co_await store::mark_signed_out(*m_store, id));
        co_return std::unexpected(AuthError(AuthError::SessionExpired{copy.username}));
    }
    AuthError wrapped(std::move(renewed).error());
    if (msa::is_transient_error(wrapped)) {
        KORVEL_WARN(TARGET, "keeping existing token after transient renewal failure: " + wrapped.display());
        co_return copy;
    }
    co_return std::unexpected(std::move(wrapped));
}

Task<AuthResult<MinecraftAccount>> AuthService::refresh_account(Uuid id)
{
    co_return co_await renew_token(id, true);
}

Task<AuthResult<MinecraftAccount>> AuthService::account_for_launch(Uuid id)
{
    {
        // Offline play needs a Microsoft account in the store, signed out or not.
        CO_TRY_ASSIGN(guard, co_await m_store->lock());
        auto const* account = guard->find(id);
        if (account && account->kind == AccountKind::Offline) {
            bool has_microsoft = false;
            for (auto const& [other_id, other] : guard->users)
                has_microsoft = has_microsoft || other.kind == AccountKind::Microsoft;
            if (!has_microsoft)
                co_return std::unexpected(AuthError(AuthError::OfflineRequiresMicrosoft{}));
        }
    }
    auto renewed = co_await renew_token(id, false);
    if (renewed || !renewed.error().is<AuthError::SessionExpired>())
        co_return renewed;
    KORVEL_INFO(TARGET, "launching signed-out account without a token");
    co_return co_await find_account(id);
}

Task<AuthResult<std::optional<MinecraftAccount>>> AuthService::default_account()
{
    KORVEL_SPAN(Level::Debug, TARGET, "default_account");
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    if (guard->default_user) {
        if (auto const* account = guard->find(*guard->default_user))
            co_return std::optional<MinecraftAccount>(*account);
    }
    if (auto const* first = guard->first())
        co_return std::optional<MinecraftAccount>(*first);
    co_return std::optional<MinecraftAccount>{};
}

Task<AuthResult<std::optional<MinecraftAccount>>> AuthService::default_account_for_launch()
{
    CO_TRY_ASSIGN(chosen, co_await default_account());
    if (!chosen)
        co_return std::optional<MinecraftAccount>{};
    CO_TRY_ASSIGN(ready, co_await account_for_launch(chosen->id));
    co_return std::optional<MinecraftAccount>(std::move(ready));
}

Task<AuthResult<std::optional<LaunchCredentials>>> AuthService::launch_credentials()
{
    CO_TRY_ASSIGN(ready, co_await default_account_for_launch());
    if (!ready)
        co_return std::optional<LaunchCredentials>{};
    LaunchCredentials credentials;
    credentials.username = ready->username;
    credentials.profile_id = ready->id;
    credentials.access_token = ready->signed_out ? std::string() : ready->access_token;
    credentials.kind = ready->kind;
    credentials.signed_out = ready->signed_out;
    co_return std::optional<LaunchCredentials>(std::move(credentials));
}

Task<AuthResult<MinecraftAccount>> AuthService::add_offline_account(std::string username)
{
    KORVEL_SPAN(Level::Info, TARGET, "add_offline_account", {"username", username});
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    bool has_microsoft = false;
    for (auto const& [id, account] : guard->users)
        has_microsoft = has_microsoft || account.kind == AccountKind::Microsoft;
    if (!has_microsoft)
        co_return std::unexpected(AuthError(AuthError::OfflineRequiresMicrosoft{}));
    if (auto reason = offline::invalid_username_reason(username))
        co_return std::unexpected(AuthError(AuthError::InvalidOfflineUsername{std::move(*reason)}));
    for (auto const& [id, account] : guard->users) {
        if (equals_ascii_case_insensitive(account.username, username))
            co_return std::unexpected(AuthError(AuthError::DuplicateUsername{username}));
    }
    auto account = offline::offline_account(username, now());
    guard->users.insert_or_assign(account.id, account);
    CO_TRY(co_await guard.save());
    co_return account;
}

Task<AuthResult<void>> AuthService::remove_account(Uuid id)
{
    KORVEL_SPAN(Level::Info, TARGET, "remove_account", {"id", uuid_text(id)});
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    guard->users.erase(id);
    if (guard->default_user == id) {
        auto const* first = guard->first();
        guard->default_user = first ? std::optional<Uuid>(first->id) : std::nullopt;
    }
    CO_TRY(co_await guard.save());
    co_return AuthResult<void>{};
}

Task<AuthResult<void>> AuthService::set_default_account(std::optional<Uuid> id)
{
    KORVEL_SPAN(Level::Debug, TARGET, "set_default_account", {"id", id ? uuid_text(*id) : std::string("none")});
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    if (id && !guard->find(*id))
        co_return std::unexpected(AuthError(AuthError::AccountNotFound{*id}));
    guard->default_user = id;
    CO_TRY(co_await guard.save());
    co_return AuthResult<void>{};
}

Task<AuthResult<void>> AuthService::mark_signed_out(Uuid id)
{
    co_return co_await store::mark_signed_out(*m_store, id);
}

Task<AuthResult<void>> AuthService::corrupt_refresh_token(Uuid id)
{
    KORVEL_SPAN(Level::Debug, TARGET, "corrupt_refresh_token", {"id", uuid_text(id)});
    CO_TRY_ASSIGN(guard, co_await m_store->lock());
    auto found = guard->users.find(id);
    if (found == guard->users.end())
        co_return std::unexpected(AuthError(AuthError::AccountNotFound{id}));
    // 37 characters the identity platform cannot know.
    found->second.refresh_token = "corrupted-" + std::string(27, '0');
    found->second.expires = Timestamp{};
    CO_TRY(co_await guard.save());
    co_return AuthResult<void>{};
}

Task<bool> AuthService::check_expired_sessions()
{
    KORVEL_SPAN(Level::Debug, TARGET, "check_expired_sessions");
    auto before = co_await list_accounts();
    if (!before)
        co_return false;
    auto const at = now();
    bool changed = false;
    for (auto const& account : *before) {
        if (account.kind != AccountKind::Microsoft)
            continue;
        bool const due = account.signed_out ? !account.refresh_token.empty() : data::is_expiring(account, at);
        if (!due)
            continue;
        auto renewed = co_await renew_token(account.id, false);
        if (!renewed && !renewed.error().is<AuthError::SessionExpired>())
            KORVEL_WARN(TARGET, "could not renew an expired session: " + renewed.error().display(),
                        {"username", account.username});
        auto after = co_await find_account(account.id);
        if (!after || !(*after == account))
            changed = true;
    }
    co_return changed;
}

Task<AuthResult<PendingMicrosoftLogin>> AuthService::begin_microsoft_login()
{
    KORVEL_INFO(TARGET, "beginning Microsoft login");
    auto executor = co_await asio::this_coro::executor;
    auto prepared = msa::BrowserSignIn::prepare(executor, m_context.endpoints);
    if (!prepared)
        co_return std::unexpected(AuthError(std::move(prepared).error()));
    auto browser = std::move(*prepared);
    CO_TRY_ASSIGN(device, co_await msa::request_device_code(m_context));

    PendingMicrosoftLogin record;
    record.login_id = fresh_login_id();
    record.browser_url = browser->authorize_url();
    record.user_code = device.user_code;
    record.verification_uri = device.verification_uri;
    record.message = device.message;
    record.expires_in = device.expires_in;
    record.interval = device.interval;

    auto pending = std::make_shared<PendingLogin>();
    pending->cancel = std::make_shared<CancelSignal>(executor);
    pending->browser = std::move(browser);
    pending->device = std::move(device);
    {
        std::lock_guard lock(m_pending_mutex);
        m_pending.insert_or_assign(record.login_id, std::move(pending));
    }
    co_return record;
}

Task<AuthResult<MinecraftAccount>> AuthService::finish_microsoft_login(PendingMicrosoftLogin record)
{
    KORVEL_SPAN(Level::Info, TARGET, "finish_microsoft_login");
    KORVEL_INFO(TARGET, "finishing Microsoft login");
    std::shared_ptr<CancelSignal> cancel;
    std::unique_ptr<msa::BrowserSignIn> browser;
    std::optional<msa::DeviceCodeLogin> device;
    {
        std::lock_guard lock(m_pending_mutex);
        auto found = m_pending.find(record.login_id);
        if (found == m_pending.end() || found->second->taken)
            co_return std::unexpected(AuthError(msa::MsaError(msa::MsaError::BrowserLoginNotFound{})));
        if (found->second->cancel->fired()) {
            m_pending.erase(found);
            co_return std::unexpected(AuthError(AuthError::LoginCancelled{}));
        }
        found->second->taken = true;
        cancel = found->second->cancel;
        browser = std::move(found->second->browser);
        device = std::move(found->second->device);
    }

    // The cancel signal is looked at first on every wake-up.
    auto cancelled = cancel->wait();
    auto wait = msa::finish_dual_login(m_context, std::move(browser), *device, m_bus);
    auto outcome = co_await korvel_common::on_strand(std::move(cancelled) || std::move(wait));
    {
        std::lock_guard lock(m_pending_mutex);
        m_pending.erase(record.login_id);
    }
    korvel_events::SimpleProgress done{msa::sign_in_task_id(), 1, 1, "Signed in"};
    korvel_events::bus::send(m_bus, korvel_events::Progress{std::move(done)});

    if (outcome.index() == 0 || cancel->fired()) {
        KORVEL_INFO(TARGET, "Microsoft login cancelled by the user");
        co_return std::unexpected(AuthError(AuthError::LoginCancelled{}));
    }
    auto result = std::get<1>(std::move(outcome));
    if (!result) {
        AuthError error(std::move(result).error());
        std::string text = "Microsoft login failed: " + error.display();
        for (auto const* cause = error.cause(); cause != nullptr; cause = cause->cause())
            text += "\n  caused by: " + cause->display();
        KORVEL_WARN(TARGET, text);
        co_return std::unexpected(std::move(error));
    }
    auto account = std::move(*result);
    KORVEL_INFO(TARGET, "Microsoft login succeeded", {"username", account.username});
    {
        CO_TRY_ASSIGN(guard, co_await m_store->lock());
        KORVEL_SPAN(Level::Debug, TARGET, "commit_account", {"username", account.username});
        guard->users.insert_or_assign(account.id, account);
        if (!guard->default_user)
            guard->default_user = account.id;
        KORVEL_DEBUG(TARGET, "committed account to credentials store");
        CO_TRY(co_await guard.save());
    }
    korvel_events::notify::Notification("Account added", m_bus).body("Signed in as " + account.username).send();
    co_return account;
}

void AuthService::cancel_microsoft_login(std::string const& login_id)
{
    std::lock_guard lock(m_pending_mutex);
    auto found = m_pending.find(login_id);
    if (found == m_pending.end())
        return;
    found->second->cancel->fire();
    if (!found->second->taken) {
        found->second->browser.reset();
        found->second->device.reset();
    }
}

} // namespace korvel_auth::service
