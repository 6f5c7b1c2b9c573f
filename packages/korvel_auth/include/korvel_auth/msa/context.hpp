#pragma once

// What every sign-in operation works with: the shared HTTP client (sign-in
// sends on it directly, with its own retry rule), the addresses of the
// identity platform, Xbox Live and the game services, and the clock of its
// waits. Every address and the client id are settings; the defaults below
// are the public services and the client id this build was given.

#include <korvel_net/http/client.hpp>
#include <korvel_net/service/clock.hpp>

#include <memory>
#include <string>

namespace korvel_auth::msa {

// The scope of every Microsoft token the launcher asks for.
inline constexpr std::string_view MSA_SCOPE = "XboxLive.SignIn XboxLive.offline_access";

struct MsaEndpoints {
    // The application's registered client identifier, a GUID in its 36-character form.
    std::string client_id;
    // Base addresses without a trailing "/".
    std::string identity_host;
    std::string xbox_user_host;
    std::string xsts_host;
    std::string game_services_host;

    // The public services and the build's client id.
    static MsaEndpoints defaults();

    // {identity}/consumers/oauth2/v2.0/token, .../authorize, .../devicecode
    std::string token_url() const;
    std::string authorize_url() const;
    std::string device_code_url() const;
};

struct MsaContext {
    korvel_net::http::HttpClient client;
    MsaEndpoints endpoints;
    std::shared_ptr<korvel_net::service::NetClock> clock;
};

} // namespace korvel_auth::msa
