#include "korvel_auth/msa/refresh.hpp"

#include "korvel_auth/msa/chain.hpp"
#include "http.hpp"

#include <korvel_common/result.hpp>

namespace korvel_auth::msa {

using korvel_common::debug_quote;
using korvel_common::log::Level;

namespace {
constexpr std::string_view TARGET = "korvel_auth::msa";
}

Task<MsaResult<MsaTokenResponse>> refresh_msa_token(MsaContext const& context, std::string const& refresh_token)
{
    KORVEL_SPAN(Level::Debug, TARGET, "refresh_msa_token");
    FormPairs form{{"client_id", context.endpoints.client_id},
                   {"refresh_token", refresh_token},
                   {"grant_type", "refresh_token"},
                   {"scope", std::string(MSA_SCOPE)}};
    auto build = form_request(context.endpoints.token_url(), std::move(form));
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::RefreshToken, std::move(build)));

    if (answer.status >= 400 && answer.status <= 499) {
        if (auto oauth = parse_oauth_error(answer.body);
            oauth && (oauth->error == "invalid_grant" || oauth->error == "interaction_required")) {
            auto description = oauth->error_description ? "Some(" + debug_quote(*oauth->error_description) + ")"
                                                        : std::string("None");
            KORVEL_WARN(TARGET, "Microsoft rejected the refresh token", {"error", debug_quote(oauth->error)},
                        {"description", description});
            co_return std::unexpected(MsaError(MsaError::RefreshTokenRevoked{oauth->error}));
        }
    }
    co_return check_status<MsaTokenResponse>(answer.status, answer.body, MsaStep::RefreshToken);
}

Task<MsaResult<MinecraftAccount>> refresh_microsoft_account(MsaContext const& context,
                                                            MinecraftAccount const& account)
{
    KORVEL_SPAN(Level::Debug, TARGET, "refresh_microsoft_account", {"username", account.username});
    KORVEL_DEBUG(TARGET, "refreshing Microsoft account token");
    CO_TRY_ASSIGN(tokens, co_await refresh_msa_token(context, account.refresh_token));
    CO_TRY_ASSIGN(renewed, co_await account_from_msa_token(context, std::move(tokens), std::nullopt));
    renewed.id = account.id;
    co_return renewed;
}

} // namespace korvel_auth::msa
