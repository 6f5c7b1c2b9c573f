#include "korvel_auth/msa/context.hpp"

#ifndef KORVEL_MSA_CLIENT_ID
#error "the build passes the Microsoft client id as KORVEL_MSA_CLIENT_ID"
#endif

namespace korvel_auth::msa {

MsaEndpoints MsaEndpoints::defaults()
{
    MsaEndpoints endpoints;
    endpoints.client_id = KORVEL_MSA_CLIENT_ID;
    endpoints.identity_host = "https://login.microsoftonline.com";
    endpoints.xbox_user_host = "https://user.auth.xboxlive.com";
    endpoints.xsts_host = "https://xsts.auth.xboxlive.com";
    endpoints.game_services_host = "https://api.minecraftservices.com";
    return endpoints;
}

std::string MsaEndpoints::token_url() const { return identity_host + "/consumers/oauth2/v2.0/token"; }
std::string MsaEndpoints::authorize_url() const { return identity_host + "/consumers/oauth2/v2.0/authorize"; }
std::string MsaEndpoints::device_code_url() const { return identity_host + "/consumers/oauth2/v2.0/devicecode"; }

} // namespace korvel_auth::msa
