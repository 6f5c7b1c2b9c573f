#include "korvel_net/status/connectivity.hpp"

#include "../http/completion.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace korvel_net::status {

namespace asio = boost::asio;
using korvel_net::detail::Completion;

namespace detail {

// The latest status and its version, behind one lock; publishing wakes every
// waiting subscription, also when the value did not change.
struct ChannelState {
    mutable std::mutex mutex;
    ConnectivityStatus value;
    std::uint64_t version = 0;
    std::vector<Completion<ConnectivityStatus>> waiters;

    void publish(ConnectivityStatus status)
    {
        std::vector<Completion<ConnectivityStatus>> woken;
        {
            std::lock_guard lock(mutex);
            value = status;
            ++version;
            woken.swap(waiters);
        }
        for (auto& waiter : woken)
            waiter(status);
    }
};

} // namespace detail

ConnectivityStatus StatusSubscription::latest() const
{
    std::lock_guard lock(m_channel->mutex);
    return m_channel->value;
}

bool StatusSubscription::has_changed() const
{
    std::lock_guard lock(m_channel->mutex);
    return m_channel->version > m_seen;
}

korvel_common::Task<ConnectivityStatus> StatusSubscription::changed()
{
    auto channel = m_channel;
    std::uint64_t const seen = m_seen;
    auto initiation = [channel, seen](auto handler) {
        Completion<ConnectivityStatus> done(std::move(handler));
        std::unique_lock lock(channel->mutex);
        if (channel->version > seen) {
            auto value = channel->value;
            lock.unlock();
            done(value);
            return;
        }
        channel->waiters.push_back(std::move(done));
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(ConnectivityStatus)>(
        std::move(initiation), asio::use_awaitable);
    (void)co_await std::move(operation);
    std::lock_guard lock(channel->mutex);
    m_seen = channel->version;
    co_return channel->value;
}

struct ConnectivityChecker::State {
    std::shared_ptr<detail::ChannelState> channel = std::make_shared<detail::ChannelState>();
    std::shared_ptr<service::NetClock> clock;

    // The wake signal: remembers one wake given while nobody waits.
    std::mutex wake_mutex;
    bool wake_pending = false;
    bool stopped = false;
    Completion<bool> wake_waiter;

    mutable std::shared_mutex pin_mutex;
    std::optional<ConnectivityStatus> pin;

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> checks{0};

    void wake()
    {
        Completion<bool> waiter;
        {
            std::lock_guard lock(wake_mutex);
            if (wake_waiter)
                waiter = std::move(wake_waiter);
            else
                wake_pending = true;
        }
        if (waiter)
            waiter(true);
    }
};

namespace {

korvel_common::Task<bool> wait_for_wake(std::shared_ptr<ConnectivityChecker::State> const& state);

} // namespace

ConnectivityChecker::ConnectivityChecker() : m_state(std::make_shared<State>()) {}

ConnectivityChecker::~ConnectivityChecker() = default;

std::shared_ptr<ConnectivityChecker> ConnectivityChecker::create(std::shared_ptr<service::NetClock> clock)
{
    auto checker = std::shared_ptr<ConnectivityChecker>(new ConnectivityChecker());
    checker->m_state->clock = clock ? std::move(clock) : service::real_clock();
    return checker;
}

void ConnectivityChecker::start(asio::any_io_executor executor, service::HttpService service, StatusEndpoints endpoints)
{
    if (m_state->started.exchange(true))
        return;
    asio::co_spawn(executor, run(std::move(service), std::move(endpoints)), asio::detached);
}

void ConnectivityChecker::stop()
{
    Completion<bool> waiter;
    {
        std::lock_guard lock(m_state->wake_mutex);
        m_state->stopped = true;
        waiter = std::move(m_state->wake_waiter);
    }
    if (waiter)
        waiter(false);
}

ConnectivityStatus ConnectivityChecker::current() const
{
    std::lock_guard lock(m_state->channel->mutex);
    return m_state->channel->value;
}

std::uint64_t ConnectivityChecker::version() const
{
    std::lock_guard lock(m_state->channel->mutex);
    return m_state->channel->version;
}

StatusSubscription ConnectivityChecker::subscribe() const { return StatusSubscription(m_state->channel); }

void ConnectivityChecker::request_recheck() { m_state->wake(); }

void ConnectivityChecker::note_request_outcome(bool succeeded)
{
    bool online = true;
    {
        std::lock_guard lock(m_state->channel->mutex);
        online = m_state->channel->value.online;
    }
    if (!(succeeded && online))
        m_state->wake();
}

void ConnectivityChecker::pin(std::optional<ConnectivityStatus> status)
{
    {
        std::unique_lock lock(m_state->pin_mutex);
        m_state->pin = status;
    }
    if (status)
        m_state->channel->publish(*status);
    else
        m_state->wake();
}

std::optional<ConnectivityStatus> ConnectivityChecker::pinned() const
{
    std::shared_lock lock(m_state->pin_mutex);
    return m_state->pin;
}

std::uint64_t ConnectivityChecker::checks() const { return m_state->checks.load(); }

bool ConnectivityChecker::finished() const { return m_state->finished.load(); }

namespace {

korvel_common::Task<bool> wait_for_wake(std::shared_ptr<ConnectivityChecker::State> const& state)
{
    auto initiation = [state](auto handler) {
        Completion<bool> done(std::move(handler));
        std::unique_lock lock(state->wake_mutex);
        if (state->stopped) {
            lock.unlock();
            done(false);
            return;
        }
        if (state->wake_pending) {
            state->wake_pending = false;
            lock.unlock();
            done(true);
            return;
        }
        state->wake_waiter = std::move(done);
    };
    auto operation =
        asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(std::move(initiation), asio::use_awaitable);
    bool woken = co_await std::move(operation);
    co_return woken;
}

http::Request probe_request(std::string const& url, std::chrono::milliseconds timeout)
{
    http::Request request("GET", url);
    request.timeout = timeout;
    return request;
}

korvel_common::Task<bool> reachable(http::HttpClient const& client, std::string const& url,
                                    std::chrono::milliseconds timeout)
{
    auto request = probe_request(url, timeout);
    auto response = co_await client.execute(std::move(request));
    co_return response.has_value();
}

// The makers' own word on their services: only a reported state other than
// "operational" counts as down; a document we cannot read says nothing.
bool status_document_says_up(http::Bytes const& body)
{
    auto document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return true;
    auto data = document.find("data");
    if (data == document.end() || !data->is_object())
        return true;
    auto attributes = data->find("attributes");
    if (attributes == data->end() || !attributes->is_object())
        return true;
    auto state = attributes->find("aggregate_state");
    if (state == attributes->end() || !state->is_string())
        return true;
    return state->get_ref<std::string const&>() == "operational";
}

} // namespace

korvel_common::Task<ConnectivityStatus> check_services(http::HttpClient const& client, StatusEndpoints const& endpoints)
{
    bool const online = co_await reachable(client, endpoints.probe, endpoints.probe_timeout);
    if (!online)
        co_return ConnectivityStatus{false, false, false};
    bool const auth_up = co_await reachable(client, endpoints.game_services, endpoints.probe_timeout);
    bool vellastra_up = false;
    auto request = probe_request(endpoints.status_document, endpoints.probe_timeout);
    auto response = co_await client.execute(std::move(request));
    if (response) {
        auto body = co_await response->bytes();
        vellastra_up = body ? status_document_says_up(*body) : true;
    }
    co_return ConnectivityStatus{true, auth_up, vellastra_up};
}

korvel_common::Task<void> ConnectivityChecker::run(service::HttpService service, StatusEndpoints endpoints)
{
    auto const state = m_state;
    auto const& client = service.client(service::ClientKind::Default);
    while (true) {
        auto const started_at = state->clock->now();
        auto result = co_await check_services(client, endpoints);
        state->checks.fetch_add(1);
        {
            std::shared_lock lock(state->pin_mutex);
            if (!state->pin)
                state->channel->publish(result);
        }
        if (!co_await wait_for_wake(state)) {
            state->finished.store(true);
            co_return;
        }
        auto const earliest = started_at + endpoints.min_check_interval;
        auto const now = state->clock->now();
        if (now < earliest)
            co_await state->clock->sleep(std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now));
    }
}

ConnectivityChecker& checker()
{
    // Never destroyed: the checker task runs until the process ends.
    static auto* const instance = new std::shared_ptr<ConnectivityChecker>(ConnectivityChecker::create());
    return **instance;
}

void start_checker(asio::any_io_executor executor, service::HttpService service)
{
    checker().start(std::move(executor), std::move(service));
}

ConnectivityStatus current() { return checker().current(); }
StatusSubscription subscribe() { return checker().subscribe(); }
void request_recheck() { checker().request_recheck(); }
void note_request_outcome(bool succeeded) { checker().note_request_outcome(succeeded); }
void pin(std::optional<ConnectivityStatus> status) { checker().pin(status); }
std::optional<ConnectivityStatus> pinned() { return checker().pinned(); }

} // namespace korvel_net::status
