#include "korvel_net/service/http_service.hpp"

#include "korvel_net/service/consent.hpp"
#include "korvel_net/service/endpoints.hpp"
#include "korvel_net/status/connectivity.hpp"
#include "url_parts.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <array>
#include <atomic>
#include <charconv>

namespace korvel_net::service {

namespace {

constexpr std::string_view TARGET = "korvel_net::service";
using korvel_common::log::Level;
using namespace std::chrono_literals;

} // namespace

struct HttpService::State {
    std::array<std::optional<http::HttpClient>, 2> clients;
    std::shared_ptr<Semaphore> limiter;
    std::atomic<std::shared_ptr<NetConfig const>> config;
    std::shared_ptr<NetClock> clock;
    std::function<void(bool)> outcome_hook;
};

NetResult<HttpService> HttpService::create(NetConfig config, ServiceOptions options)
{
    auto engine = http::create_engine();
    if (!engine)
        return std::unexpected(std::move(engine).error());
    http::ClientSettings settings = std::move(options.client);
    if (settings.user_agent.empty())
        settings.user_agent = std::string(endpoints::USER_AGENT);
    settings.http1_only = false;
    auto default_client = http::HttpClient::create(*engine, settings);
    if (!default_client)
        return std::unexpected(std::move(default_client).error());
    settings.http1_only = true;
    auto http1_client = http::HttpClient::create(*engine, settings);
    if (!http1_client)
        return std::unexpected(std::move(http1_client).error());

    auto state = std::make_shared<State>();
    state->clients[0] = std::move(*default_client);
    state->clients[1] = std::move(*http1_client);
    state->limiter = Semaphore::create(MAX_REQUESTS_IN_FLIGHT);
    state->config.store(std::make_shared<NetConfig const>(std::move(config)));
    state->clock = options.clock ? std::move(options.clock) : real_clock();
    state->outcome_hook = options.outcome_hook ? std::move(options.outcome_hook)
                                               : std::function<void(bool)>(&status::note_request_outcome);
    return HttpService(std::move(state));
}

void HttpService::set_config(NetConfig config) const
{
    m_state->config.store(std::make_shared<NetConfig const>(std::move(config)));
}

std::shared_ptr<NetConfig const> HttpService::config() const { return m_state->config.load(); }

http::HttpClient const& HttpService::client(ClientKind kind) const
{
    return *m_state->clients[static_cast<std::size_t>(kind)];
}

Semaphore& HttpService::limiter() const { return *m_state->limiter; }

NetClock& HttpService::clock() const { return *m_state->clock; }

void HttpService::note_outcome(bool succeeded) const
{
    if (m_state->outcome_hook)
        m_state->outcome_hook(succeeded);
}

std::chrono::milliseconds backoff_delay(std::uint32_t retry, std::chrono::system_clock::time_point now)
{
    std::int64_t base = std::int64_t{500} << std::min<std::uint32_t>(retry, 6);
    base = std::min<std::int64_t>(base, 30'000);
    std::int64_t jitter = 0;
    auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (since_epoch >= 0)
        jitter = (since_epoch % 1000) % 250;
    return std::chrono::milliseconds(base + jitter);
}

std::chrono::milliseconds backoff_delay(std::uint32_t retry)
{
    return backoff_delay(retry, std::chrono::system_clock::now());
}

std::optional<std::chrono::milliseconds> retry_after(http::HeaderMap const& headers)
{
    auto value = headers.get("retry-after");
    if (!value)
        return std::nullopt;
    for (char c : *value) {
        auto const b = static_cast<unsigned char>(c);
        if (!(b == '\t' || (b >= 32 && b <= 126)))
            return std::nullopt;
    }
    std::string_view text = *value;
    auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return std::chrono::milliseconds(std::min<std::uint64_t>(seconds, 60) * 1000);
}

bool is_curseforge_host(std::string_view host)
{
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    std::string const name = detail::ascii_lower(host);
    for (auto domain : endpoints::CURSEFORGE_DOMAINS) {
        if (name == domain)
            return true;
        if (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

std::expected<void, NetError> apply_api_key(http::Request& request, std::string_view key)
{
    auto parts = detail::url_parts(request.url);
    if (!parts || parts->scheme != "https" || parts->host.empty())
        return {};
    if (!is_curseforge_host(parts->host))
        return {};
    if (request.headers.contains("x-api-key"))
        return {};
    if (!http::is_valid_header_value(key))
        return std::unexpected(NetError(NetError::InvalidHeaderValue{}));
    request.headers.set("x-api-key", std::string(key));
    return {};
}

namespace {

NetError abandoned(std::string const& url)
{
    return NetError(error::ClientError(error::ClientError::Kind::Request, url,
                                       error::TransferFault(0, "operation abandoned")));
}

std::optional<NetError> consent_check(std::string const& url)
{
    if (withheld_by_consent(url)) {
        KORVEL_DEBUG(TARGET, "request withheld: terms and privacy policy declined", {"url", url});
        return NetError::consent_required(url);
    }
    return std::nullopt;
}

} // namespace

korvel_common::Task<NetResult<http::Response>> send(HttpService service, http::Request request, SendOptions options)
{
    KORVEL_SPAN(Level::Debug, TARGET, "send");
    if (auto withheld = consent_check(request.url))
        co_return std::unexpected(std::move(*withheld));

    auto const config = service.config();
    CO_TRY(apply_api_key(request, config->curseforge_api_key));

    std::optional<http::Request> const blueprint = request.try_clone();
    std::uint64_t const max_retries = blueprint ? options.retries : 0;
    KORVEL_DEBUG(TARGET, "dispatching http request", {"method", request.method}, {"url", request.url});

    std::uint64_t transport_attempts = 0;
    std::uint32_t status_retries = 0;
    ClientKind current = options.client;
    std::string const url = request.url;
    http::RedirectCheck const check = [](std::string const& next) { return consent_check(next); };
    std::optional<http::Request> next = std::move(request);
    for (bool first = true;; first = false) {
        // Declining the terms takes effect for the next attempt, not only the next call.
        if (!first) {
            if (auto withheld = consent_check(url))
                co_return std::unexpected(std::move(*withheld));
        }
        std::optional<Semaphore::Permit> permit;
        if (options.limited) {
            permit = co_await service.limiter().acquire();
            if (!permit)
                co_return std::unexpected(abandoned(url));
        }
        auto outcome = co_await service.client(current).execute(std::move(*next), check);
        if (!outcome) {
            auto const* transport = outcome.error().as<NetError::TransportError>();
            if (transport == nullptr)
                co_return std::unexpected(std::move(outcome).error()); // a redirect hop the gate withheld
            auto const& failure = transport->error;
            if (current == ClientKind::Http1 && blueprint && failure.is_connect() && !failure.is_timeout()) {
                current = ClientKind::Default;
                next = blueprint->try_clone();
                continue;
            }
            if (transport_attempts < max_retries) {
                ++transport_attempts;
                next = blueprint->try_clone();
                co_await service.clock().sleep(500ms * static_cast<std::int64_t>(transport_attempts));
                continue;
            }
            permit.reset();
            service.note_outcome(false);
            co_return std::unexpected(std::move(outcome).error());
        }
        http::Response response = std::move(*outcome);
        auto const status = response.status();
        bool const retryable = (status == 429 || (status >= 500 && status <= 599)) && blueprint && status_retries <= 5;
        if (!retryable) {
            permit.reset();
            service.note_outcome(true);
            co_return response;
        }
        ++status_retries;
        std::chrono::milliseconds delay{0};
        if (auto asked = retry_after(response.headers()))
            delay = *asked;
        else
            delay = backoff_delay(status_retries, service.clock().wall_now());
        KORVEL_WARN(TARGET, "rate limited / transient error; backing off", {"status", std::to_string(status)},
                    {"attempt", std::to_string(status_retries)}, {"delay_ms", std::to_string(delay.count())},
                    {"url", response.url()});
        permit.reset();
        co_await service.clock().sleep(delay);
        response.discard();
        next = blueprint->try_clone();
    }
}

} // namespace korvel_net::service
