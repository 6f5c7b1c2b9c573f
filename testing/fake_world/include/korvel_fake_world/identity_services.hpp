#pragma once

// The Microsoft identity platform, Xbox Live, XSTS and the game services as
// one scripted TLS server answering for their real host names. Every
// credential it issues contains CREDENTIAL_MARK, so a test can look for
// leaks in log lines and error texts. Tokens are checked the way the real
// services check them: a request with a token this fake did not issue fails.
//
//   IdentityServices services;
//   settings.connect_to = services.connect_to();      // real names → the fake
//   settings.trusted_ca_pem = IdentityServices::ca_pem();
//   services.set_device_script({"authorization_pending", "slow_down", "ok"});
//   auto visit = visit_authorize_url(services, sign_in.authorize_url());  // plays the browser

#include "korvel_fake_world/fake_server.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_fake_world {

class IdentityServices {
public:
    static constexpr std::string_view CREDENTIAL_MARK = "SECRETTOKEN";
    static constexpr std::string_view IDENTITY_HOST = "https://login.microsoftonline.com";
    static constexpr std::string_view XBOX_USER_HOST = "https://user.auth.xboxlive.com";
    static constexpr std::string_view XSTS_HOST = "https://xsts.auth.xboxlive.com";
    static constexpr std::string_view GAME_SERVICES_HOST = "https://api.minecraftservices.com";
    static constexpr std::string_view USER_HASH = "2535405290645432";

    IdentityServices();
    IdentityServices(IdentityServices const&) = delete;
    IdentityServices& operator=(IdentityServices const&) = delete;

    FakeServer& server() { return m_server; }
    // libcurl CONNECT_TO entries sending the services' port 443 here.
    std::vector<std::string> connect_to() const;
    static std::string const& ca_pem() { return FakeServer::ca_pem(); }

    // The game profile reported (32 hex digits) and its name.
    void set_profile(std::string id, std::string name);
    // The profile endpoint answers 404 (an account without the game).
    void set_profile_missing(bool missing);
    // Answers of the device-code polls in order: "ok" or an OAuth error code;
    // the last one answers every later poll. Default: pending forever.
    void set_device_script(std::vector<std::string> answers);
    void set_device_code_timing(std::uint64_t expires_in, std::uint64_t interval);
    // The browser's consent page refuses (the redirect carries error=access_denied).
    void set_browser_denies(bool denies);
    // XSTS refuses with this Xbox error number; none answers normally.
    void set_xsts_refusal(std::optional<std::uint64_t> xerr);
    // XSTS answers with a token but no user hash.
    void set_xsts_without_user_hash(bool without);
    // The game-services login lifetime of issued tokens.
    void set_login_expires_in(std::uint64_t seconds);

    // A refresh token the platform accepts, as if from an earlier sign-in.
    std::string issue_refresh_token();
    // The platform answers this refresh token with invalid_grant from now on.
    void revoke(std::string const& refresh_token);
    bool is_issued_game_token(std::string const& token) const;

    // Token endpoint requests by grant_type ("refresh_token", "authorization_code",
    // "urn:ietf:params:oauth:grant-type:device_code").
    std::size_t grants(std::string_view grant_type) const;
    std::size_t device_polls() const { return grants("urn:ietf:params:oauth:grant-type:device_code"); }

private:
    std::string mint(std::string_view kind);
    void install_routes();

    FakeServer m_server;
    mutable std::mutex m_mutex;
    std::uint64_t m_counter = 0;
    std::string m_profile_id = "069a79f444e94726a5befca90e38aaf5";
    std::string m_profile_name = "Steve";
    bool m_profile_missing = false;
    std::vector<std::string> m_device_script{"authorization_pending"};
    std::size_t m_device_step = 0;
    std::uint64_t m_device_expires_in = 900;
    std::uint64_t m_device_interval = 5;
    bool m_browser_denies = false;
    std::optional<std::uint64_t> m_xsts_refusal;
    bool m_xsts_without_user_hash = false;
    std::uint64_t m_login_expires_in = 86400;
    std::set<std::string> m_msa_access;
    std::set<std::string> m_refresh;
    std::set<std::string> m_revoked;
    std::set<std::string> m_xbl;
    std::set<std::string> m_xsts;
    std::set<std::string> m_game;
    std::set<std::string> m_device_codes;
    // code → (code_challenge, redirect_uri)
    std::map<std::string, std::pair<std::string, std::string>> m_codes;
    std::map<std::string, std::size_t, std::less<>> m_grants;
};

// What the test browser saw: the authorize endpoint's answer and the
// loopback listener's answer to the redirect it followed.
struct BrowserVisit {
    int authorize_status = 0;
    std::string location;
    int loopback_status = 0;
    std::string loopback_body;
};

// Plays the user's browser: GETs the authorize address (over TLS, trusting
// the test CA, the host mapped to the fake), then GETs the redirect's
// Location on the loopback listener.
BrowserVisit visit_authorize_url(IdentityServices const& services, std::string const& authorize_url);

// A plain GET of `target` ("/signin?state=x") on 127.0.0.1:port; the status
// (0 when no connection) and the body.
std::pair<int, std::string> loopback_get(std::uint16_t port, std::string const& target);

} // namespace korvel_fake_world
