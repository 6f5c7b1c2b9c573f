#include "korvel_auth/msa/dual.hpp"

#include "korvel_auth/msa/chain.hpp"
#include "korvel_auth/msa/device.hpp"
#include "korvel_auth/msa/progress.hpp"

#include <korvel_common/join.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sodium.h>

namespace korvel_auth::msa {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_auth::msa";
constexpr std::chrono::seconds FAR_DEADLINE{946'080'000};

// What the two ways share: how many have failed and the latest error.
struct RaceState {
    int failures = 0;
    std::optional<MsaError> last_error;
};

// Runs one way. Tokens end the race; a failure is remembered and, while the
// other way still runs, this way waits (until the race drops it) instead of
// ending the race.
Task<MsaResult<MsaTokenResponse>> contender(Task<MsaResult<MsaTokenResponse>> way, std::shared_ptr<RaceState> state)
{
    auto result = co_await std::move(way);
    if (result)
        co_return result;
    ++state->failures;
    state->last_error = std::move(result).error();
    if (state->failures == 2)
        co_return std::unexpected(*state->last_error);
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return std::unexpected(*state->last_error);
}

bool coin_flip()
{
    if (sodium_init() < 0)
        return false;
    return (randombytes_random() & 1u) != 0;
}

Task<void> deadline_wait(korvel_net::service::NetClock& clock, std::chrono::steady_clock::time_point deadline)
{
    auto const now = clock.now();
    if (deadline > now)
        co_await clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
}

} // namespace

Task<MsaResult<MsaTokenResponse>> race_msa_token(MsaContext const& context, BrowserSignIn& browser,
                                                 DeviceCodeLogin const& device)
{
    KORVEL_SPAN(Level::Debug, TARGET, "race_msa_token");
    auto state = std::make_shared<RaceState>();
    auto browser_way = contender(browser_msa_token(context, browser), state);
    auto device_way = contender(poll_device_token(context, device), state);
    std::variant<MsaResult<MsaTokenResponse>, MsaResult<MsaTokenResponse>> outcome;
    if (coin_flip())
        outcome = co_await korvel_common::on_strand(std::move(browser_way) || std::move(device_way));
    else
        outcome = co_await korvel_common::on_strand(std::move(device_way) || std::move(browser_way));
    if (outcome.index() == 0)
        co_return std::get<0>(std::move(outcome));
    co_return std::get<1>(std::move(outcome));
}

Task<MsaResult<MinecraftAccount>> finish_dual_login(MsaContext const& context, std::unique_ptr<BrowserSignIn> browser,
                                                    DeviceCodeLogin const& device, korvel_events::EventBus bus)
{
    KORVEL_SPAN(Level::Debug, TARGET, "finish_dual_login");
    KORVEL_INFO(TARGET, "waiting for Microsoft sign-in (browser or device code)");
    send_sign_in_progress(bus, 0);

    auto& clock = *context.clock;
    auto const now = clock.now();
    auto const wait = device.expires_in > static_cast<std::uint64_t>(FAR_DEADLINE.count())
                          ? FAR_DEADLINE
                          : std::chrono::seconds(device.expires_in);
    auto const deadline = now + wait;

    auto race = race_msa_token(context, *browser, device);
    auto timer = deadline_wait(clock, deadline);
    auto outcome = co_await korvel_common::on_strand(std::move(race) || std::move(timer));
    browser->close();
    if (outcome.index() == 1)
        co_return std::unexpected(MsaError(MsaError::DeviceAuthorizationExpired{}));
    auto tokens = std::get<0>(std::move(outcome));
    if (!tokens)
        co_return std::unexpected(std::move(tokens).error());
    auto chain = account_from_msa_token(context, std::move(*tokens), bus);
    co_return co_await std::move(chain);
}

} // namespace korvel_auth::msa
