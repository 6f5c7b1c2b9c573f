#pragma once

// Waiting for either sign-in: the browser way and the device-code way race
// under the device code's deadline; the first tokens become a game account
// through the game-services chain, with progress on the event bus.

#include "korvel_auth/account.hpp"
#include "korvel_auth/msa/browser.hpp"
#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"
#include "korvel_auth/msa/replies.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_events/bus.hpp>

#include <memory>

namespace korvel_auth::msa {

using korvel_common::Task;

// Both ways run in the caller's task; which one starts first is drawn at
// random each time. The first tokens win at once; a way that fails leaves
// the race and the other goes on; when both fail the later error wins. The
// way still running when the race ends is abandoned where it waits.
Task<MsaResult<MsaTokenResponse>> race_msa_token(MsaContext const& context, BrowserSignIn& browser,
                                                 DeviceCodeLogin const& device);

// Takes over the browser sign-in, sends progress step 0, runs the race under
// the deadline now + expires_in (DeviceAuthorizationExpired when it passes
// first), then the chain with progress steps 1 to 5. The listener is closed
// on every way out, cancellation included. `device` must outlive the wait.
Task<MsaResult<MinecraftAccount>> finish_dual_login(MsaContext const& context, std::unique_ptr<BrowserSignIn> browser,
                                                    DeviceCodeLogin const& device, korvel_events::EventBus bus);

} // namespace korvel_auth::msa
