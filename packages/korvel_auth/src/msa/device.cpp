#include "korvel_auth/msa/device.hpp"

#include "korvel_auth/msa/chain.hpp"
#include "http.hpp"

#include <korvel_common/result.hpp>

#include <limits>

namespace korvel_auth::msa {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_auth::msa";
// A deadline further away than this is treated as this far away.
constexpr std::chrono::seconds FAR_DEADLINE{946'080'000};

std::chrono::seconds bounded_seconds(std::uint64_t seconds)
{
    return seconds > static_cast<std::uint64_t>(FAR_DEADLINE.count()) ? FAR_DEADLINE
                                                                       : std::chrono::seconds(seconds);
}

} // namespace

Task<MsaResult<DeviceCodeLogin>> request_device_code(MsaContext const& context)
{
    KORVEL_SPAN(Level::Debug, TARGET, "request_device_code");
    FormPairs form{{"client_id", context.endpoints.client_id}, {"scope", std::string(MSA_SCOPE)}};
    auto build = form_request(context.endpoints.device_code_url(), std::move(form));
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::DeviceCodeRequest, std::move(build)));
    co_return check_status<DeviceCodeLogin>(answer.status, answer.body, MsaStep::DeviceCodeRequest);
}

Task<MsaResult<MsaTokenResponse>> poll_device_token(MsaContext const& context, DeviceCodeLogin const& login)
{
    KORVEL_SPAN(Level::Debug, TARGET, "poll_device_token");
    auto& clock = *context.clock;
    auto const deadline = clock.now() + bounded_seconds(login.expires_in);
    std::chrono::milliseconds interval = std::max(bounded_seconds(login.interval), MIN_POLL_INTERVAL);
    FormPairs const form{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                         {"client_id", context.endpoints.client_id},
                         {"device_code", login.device_code}};
    for (;;) {
        auto const now = clock.now();
        if (now >= deadline)
            co_return std::unexpected(MsaError(MsaError::DeviceAuthorizationExpired{}));
        auto const remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        co_await clock.sleep(std::min(interval, remaining));
        if (clock.now() >= deadline)
            co_return std::unexpected(MsaError(MsaError::DeviceAuthorizationExpired{}));

        auto build = form_request(context.endpoints.token_url(), form);
        CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::DeviceCodePoll, std::move(build)));
        if (answer.status >= 400 && answer.status <= 499) {
            if (auto oauth = parse_oauth_error(answer.body)) {
                if (oauth->error == "authorization_pending")
                    continue;
                if (oauth->error == "slow_down") {
                    interval += SLOW_DOWN_STEP;
                    continue;
                }
                if (oauth->error == "expired_token" || oauth->error == "code_expired")
                    co_return std::unexpected(MsaError(MsaError::DeviceAuthorizationExpired{}));
                co_return std::unexpected(MsaError(MsaError::DeviceAuthorizationFailed{oauth->error}));
            }
        }
        co_return check_status<MsaTokenResponse>(answer.status, answer.body, MsaStep::DeviceCodePoll);
    }
}

} // namespace korvel_auth::msa
