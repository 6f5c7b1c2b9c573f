#pragma once

// The game-services token chain: a Microsoft access token becomes a game
// account through Xbox Live user authentication, XSTS authorization, the
// game-services login, the entitlements and the profile. The wire format of
// these services lives here and nowhere else.

#include "korvel_auth/account.hpp"
#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"
#include "korvel_auth/msa/replies.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>
#include <korvel_events/bus.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_auth::msa {

using korvel_common::Task;

// An Xbox Live or XSTS token with the user hash of its first `xui` claim.
struct XboxToken {
    std::string token;
    std::optional<std::string> user_hash;
};

struct GameLogin {
    std::string access_token;
    std::uint64_t expires_in = 0;
};

struct GameProfile {
    Uuid id{};
    std::string name;
};

// The text shown for an Xbox error number (the XErr of a refusal).
std::string xbox_error_message(std::uint64_t error_code);

Task<MsaResult<XboxToken>> xbl_authenticate(MsaContext const& context, std::string const& msa_access_token);
Task<MsaResult<XboxToken>> xsts_authorize(MsaContext const& context, std::string const& xbl_token);
Task<MsaResult<GameLogin>> minecraft_login(MsaContext const& context, std::string const& user_hash,
                                           std::string const& xsts_token);
// The names of the entitlement items.
Task<MsaResult<std::vector<std::string>>> minecraft_entitlements(MsaContext const& context,
                                                                 std::string const& access_token);
Task<MsaResult<GameProfile>> minecraft_profile(MsaContext const& context, std::string const& access_token);

// Runs the chain and builds a new Microsoft account: the profile's id and
// name, the game token, the refresh token of `tokens`, and `expires` = now +
// the login's expires_in. With a bus, sends the sign-in progress steps 1 to 5.
// Stores nothing.
Task<MsaResult<MinecraftAccount>> account_from_msa_token(MsaContext const& context, MsaTokenResponse tokens,
                                                         std::optional<korvel_events::EventBus> progress);

namespace detail {
void log_non_success(std::uint16_t status, std::string_view body, MsaStep step);
}

// The reply check: on a status outside 200–299 logs ERROR "MSA endpoint
// returned a non-success status" (step, status, the redacted body, and the
// mark that forwards it to error reporting); then reads the body as T
// whatever the status. A body that does not read is ServiceError outside
// 200–299 and DeserializeError inside.
template<typename T>
MsaResult<T> check_status(std::uint16_t status, std::string_view body, MsaStep step)
{
    bool const success = status >= 200 && status <= 299;
    if (!success)
        detail::log_non_success(status, body, step);
    auto parsed = korvel_net::json::decode<T>(body);
    if (parsed)
        return std::move(*parsed);
    if (!success)
        return std::unexpected(MsaError(MsaError::ServiceError{step, status}));
    return std::unexpected(MsaError::deserialize(step, body, std::move(parsed).error(), status));
}

} // namespace korvel_auth::msa
