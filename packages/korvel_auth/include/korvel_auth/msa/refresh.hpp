#pragma once

// The refresh-token grant: a stored refresh token redeemed at the identity
// platform's token endpoint, and a whole stored account refreshed by the
// grant followed by the game-services chain. Nothing is stored here.

#include "korvel_auth/account.hpp"
#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"
#include "korvel_auth/msa/replies.hpp"

#include <korvel_common/runtime.hpp>

namespace korvel_auth::msa {

using korvel_common::Task;

// POSTs client_id, refresh_token, grant_type "refresh_token" and the scope.
// A 4xx whose OAuth error is "invalid_grant" or "interaction_required" is
// RefreshTokenRevoked; every other answer goes through the reply check.
// Every error's step is RefreshToken.
Task<MsaResult<MsaTokenResponse>> refresh_msa_token(MsaContext const& context, std::string const& refresh_token);

// The grant, then the chain without progress; the result keeps `account.id`.
Task<MsaResult<MinecraftAccount>> refresh_microsoft_account(MsaContext const& context,
                                                            MinecraftAccount const& account);

} // namespace korvel_auth::msa
