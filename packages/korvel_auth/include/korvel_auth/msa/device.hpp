#pragma once

// The device-code sign-in: the identity platform hands out a short code the
// user types on a web page while the launcher polls the token endpoint.

#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"
#include "korvel_auth/msa/replies.hpp"

#include <korvel_common/runtime.hpp>

namespace korvel_auth::msa {

using korvel_common::Task;

// The shortest wait between two polls, and what each "slow_down" adds.
inline constexpr std::chrono::seconds MIN_POLL_INTERVAL{5};
inline constexpr std::chrono::seconds SLOW_DOWN_STEP{5};

// Asks for a device code (step DeviceCodeRequest).
Task<MsaResult<DeviceCodeLogin>> request_device_code(MsaContext const& context);

// Polls until the user has signed in (step DeviceCodePoll): waits the
// reply's interval, at least 5 s, before each poll, 5 s longer after each
// "slow_down"; "authorization_pending" polls again. Gives up with
// DeviceAuthorizationExpired once the code's deadline (the start advanced by
// expires_in) has passed or the platform says the code expired, and with
// DeviceAuthorizationFailed for any other OAuth error answer.
Task<MsaResult<MsaTokenResponse>> poll_device_token(MsaContext const& context, DeviceCodeLogin const& login);

} // namespace korvel_auth::msa
