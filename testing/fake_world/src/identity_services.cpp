#include "korvel_fake_world/identity_services.hpp"

#include "korvel_fake_world/test_ca.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace korvel_fake_world {

namespace {

using Params = std::multimap<std::string, std::string>;

Params parse_form(std::string const& text)
{
    Params params;
    httplib::detail::parse_query_text(text, params);
    return params;
}

std::string param(Params const& params, std::string const& name)
{
    auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

std::string base64url(unsigned char const* data, std::size_t size)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (size - i == 1) {
        unsigned v = data[i] << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (size - i == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

std::string s256(std::string const& verifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url(digest, length);
}

std::string bearer_of(RecordedRequest const& request)
{
    auto header = request.header("authorization");
    if (!header || !header->starts_with("Bearer "))
        return {};
    return header->substr(7);
}

void oauth_error(Reply& reply, int status, std::string const& code)
{
    nlohmann::json body = {{"error", code},
                           {"error_description", "AADSTS70000: the request was refused (" + code + ")."},
                           {"error_codes", {70000}},
                           {"timestamp", "2024-05-01 12:00:00Z"},
                           {"trace_id", "5f9e1c7a-0000-4000-8000-000000000001"},
                           {"correlation_id", "5f9e1c7a-0000-4000-8000-000000000002"}};
    reply.status(status).json(body.dump());
}

} // namespace

IdentityServices::IdentityServices()
    : m_server([] {
        ServerOptions options;
        options.tls = true;
        options.threads = 64;
        options.host_names = {"localhost", "login.microsoftonline.com", "user.auth.xboxlive.com",
                              "xsts.auth.xboxlive.com", "api.minecraftservices.com"};
        return options;
    }())
{
    install_routes();
}

std::vector<std::string> IdentityServices::connect_to() const { return {m_server.connect_to_any(443)}; }

void IdentityServices::set_profile(std::string id, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_profile_id = std::move(id);
    m_profile_name = std::move(name);
}

void IdentityServices::set_profile_missing(bool missing)
{
    std::lock_guard lock(m_mutex);
    m_profile_missing = missing;
}

void IdentityServices::set_device_script(std::vector<std::string> answers)
{
    std::lock_guard lock(m_mutex);
    m_device_script = std::move(answers);
    m_device_step = 0;
}

void IdentityServices::set_device_code_timing(std::uint64_t expires_in, std::uint64_t interval)
{
    std::lock_guard lock(m_mutex);
    m_device_expires_in = expires_in;
    m_device_interval = interval;
}

void IdentityServices::set_browser_denies(bool denies)
{
    std::lock_guard lock(m_mutex);
    m_browser_denies = denies;
}

void IdentityServices::set_xsts_refusal(std::optional<std::uint64_t> xerr)
{
    std::lock_guard lock(m_mutex);
    m_xsts_refusal = xerr;
}

void IdentityServices::set_xsts_without_user_hash(bool without)
{
    std::lock_guard lock(m_mutex);
    m_xsts_without_user_hash = without;
}

void IdentityServices::set_login_expires_in(std::uint64_t seconds)
{
    std::lock_guard lock(m_mutex);
    m_login_expires_in = seconds;
}

std::string IdentityServices::mint(std::string_view kind)
{
    // Long like the real tokens, and marked so that leaks can be found.
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04llu", static_cast<unsigned long long>(++m_counter));
    return std::string(CREDENTIAL_MARK) + "_" + std::string(kind) + "_" + serial +
           "_9f3a7c1e5b2d8f4a6c0e9b7d5f3a1c8e6b4d2f0a";
}

std::string IdentityServices::issue_refresh_token()
{
    std::lock_guard lock(m_mutex);
    auto token = mint("refresh");
    m_refresh.insert(token);
    return token;
}

void IdentityServices::revoke(std::string const& refresh_token)
{
    std::lock_guard lock(m_mutex);
    m_revoked.insert(refresh_token);
}

bool IdentityServices::is_issued_game_token(std::string const& token) const
{
    std::lock_guard lock(m_mutex);
    return m_game.contains(token);
}

std::size_t IdentityServices::grants(std::string_view grant_type) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_grants.find(grant_type);
    return found == m_grants.end() ? 0 : found->second;
}

void IdentityServices::install_routes()
{
    auto token_pair = [this](Reply& reply) {
        auto access = mint("msa_access");
        auto refresh = mint("refresh");
        m_msa_access.insert(access);
        m_refresh.insert(refresh);
        nlohmann::json body = {{"token_type", "Bearer"},     {"scope", "XboxLive.SignIn XboxLive.offline_access"},
                               {"expires_in", 3600},         {"ext_expires_in", 3600},
                               {"access_token", access},     {"refresh_token", refresh}};
        reply.status(200).json(body.dump());
    };

    m_server.get("/consumers/oauth2/v2.0/authorize", [this](RecordedRequest const& request, Reply& reply) {
        auto query = parse_form(request.target.substr(request.target.find('?') + 1));
        std::lock_guard lock(m_mutex);
        auto redirect_uri = param(query, "redirect_uri");
        auto state = param(query, "state");
        if (redirect_uri.empty() || param(query, "code_challenge_method") != "S256") {
            reply.status(400).body("bad authorize request", "text/plain");
            return;
        }
        if (m_browser_denies) {
            reply.redirect(redirect_uri + "?error=access_denied&error_description=The+user+declined&state=" +
                           httplib::detail::encode_query_param(state));
            return;
        }
        auto code = mint("code");
        m_codes[code] = {param(query, "code_challenge"), redirect_uri};
        reply.redirect(redirect_uri + "?code=" + code + "&state=" + httplib::detail::encode_query_param(state));
    });

    m_server.post("/consumers/oauth2/v2.0/devicecode", [this](RecordedRequest const&, Reply& reply) {
        std::lock_guard lock(m_mutex);
        auto device_code = mint("device");
        m_device_codes.insert(device_code);
        nlohmann::json body = {{"user_code", "BRND-7Q2X"},
                               {"device_code", device_code},
                               {"verification_uri", "https://www.microsoft.com/link"},
                               {"expires_in", m_device_expires_in},
                               {"interval", m_device_interval},
                               {"message", "To sign in, use a web browser to open the page "
                                           "https://www.microsoft.com/link and enter the code BRND-7Q2X to "
                                           "authenticate."}};
        reply.status(200).json(body.dump());
    });

    m_server.post("/consumers/oauth2/v2.0/token", [this, token_pair](RecordedRequest const& request, Reply& reply) {
        auto form = parse_form(request.body);
        auto grant_type = param(form, "grant_type");
        std::lock_guard lock(m_mutex);
        ++m_grants[grant_type];
        if (grant_type == "refresh_token") {
            auto token = param(form, "refresh_token");
            if (m_revoked.contains(token) || !m_refresh.contains(token))
                return oauth_error(reply, 400, "invalid_grant");
            return token_pair(reply);
        }
        if (grant_type == "authorization_code") {
            auto found = m_codes.find(param(form, "code"));
            if (found == m_codes.end() || found->second.first != s256(param(form, "code_verifier")) ||
                found->second.second != param(form, "redirect_uri"))
                return oauth_error(reply, 400, "invalid_grant");
            m_codes.erase(found);
            return token_pair(reply);
        }
        if (grant_type == "urn:ietf:params:oauth:grant-type:device_code") {
            if (!m_device_codes.contains(param(form, "device_code")))
                return oauth_error(reply, 400, "invalid_grant");
            auto const& answer = m_device_script[std::min(m_device_step, m_device_script.size() - 1)];
            ++m_device_step;
            if (answer == "ok")
                return token_pair(reply);
            return oauth_error(reply, 400, answer);
        }
        oauth_error(reply, 400, "unsupported_grant_type");
    });

    m_server.post("/user/authenticate", [this](RecordedRequest const& request, Reply& reply) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        std::string ticket;
        if (body.is_object() && body.contains("Properties") && body["Properties"].contains("RpsTicket"))
            ticket = body["Properties"]["RpsTicket"].get<std::string>();
        if (!ticket.starts_with("d=") || !m_msa_access.contains(ticket.substr(2))) {
            reply.status(400).body("", "text/plain");
            return;
        }
        auto token = mint("xbl");
        m_xbl.insert(token);
        nlohmann::json answer = {{"IssueInstant", "2024-05-01T12:00:00.0000000Z"},
                                 {"NotAfter", "2024-05-15T12:00:00.0000000Z"},
                                 {"Token", token},
                                 {"DisplayClaims", {{"xui", {{{"uhs", USER_HASH}}}}}}};
        reply.status(200).json(answer.dump());
    });

    m_server.post("/xsts/authorize", [this](RecordedRequest const& request, Reply& reply) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        std::string user_token;
        if (body.is_object() && body.contains("Properties") && body["Properties"].contains("UserTokens") &&
            !body["Properties"]["UserTokens"].empty())
            user_token = body["Properties"]["UserTokens"][0].get<std::string>();
        if (!m_xbl.contains(user_token)) {
            reply.status(401).body("", "text/plain");
            return;
        }
        if (m_xsts_refusal) {
            nlohmann::json refusal = {{"Identity", "0"},
                                      {"XErr", *m_xsts_refusal},
                                      {"Message", ""},
                                      {"Redirect", "https://start.ui.xboxlive.com/CreateAccount"}};
            reply.status(401).json(refusal.dump());
            return;
        }
        auto token = mint("xsts");
        m_xsts.insert(token);
        nlohmann::json claim = m_xsts_without_user_hash ? nlohmann::json::object() : nlohmann::json{{"uhs", USER_HASH}};
        nlohmann::json answer = {{"IssueInstant", "2024-05-01T12:00:00.0000000Z"},
                                 {"NotAfter", "2024-05-02T04:00:00.0000000Z"},
                                 {"Token", token},
                                 {"DisplayClaims", {{"xui", nlohmann::json::array({claim})}}}};
        reply.status(200).json(answer.dump());
    });

    m_server.post("/authentication/login_with_xbox", [this](RecordedRequest const& request, Reply& reply) {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        std::string identity;
        if (body.is_object() && body.contains("identityToken") && body["identityToken"].is_string())
            identity = body["identityToken"].get<std::string>();
        std::string const prefix = "XBL3.0 x=" + std::string(USER_HASH) + ";";
        if (!identity.starts_with(prefix) || !m_xsts.contains(identity.substr(prefix.size()))) {
            reply.status(401).json(R"({"path":"/authentication/login_with_xbox","errorMessage":"Invalid app registration"})");
            return;
        }
        auto token = mint("game");
        m_game.insert(token);
        nlohmann::json answer = {{"username", "2c1b7e2a-6a0f-4d3e-9b8c-7f6e5d4c3b2a"},
                                 {"roles", nlohmann::json::array()},
                                 {"access_token", token},
                                 {"token_type", "Bearer"},
                                 {"expires_in", m_login_expires_in}};
        reply.status(200).json(answer.dump());
    });

    m_server.get("/entitlements/mcstore", [this](RecordedRequest const& request, Reply& reply) {
        std::lock_guard lock(m_mutex);
        if (!m_game.contains(bearer_of(request))) {
            reply.status(401).body("", "text/plain");
            return;
        }
        nlohmann::json answer = {{"items",
                                  {{{"name", "product_minecraft"}, {"signature", mint("signature")}},
                                   {{"name", "game_minecraft"}, {"signature", mint("signature")}}}},
                                 {"signature", mint("signature")},
                                 {"keyId", "1"}};
        reply.status(200).json(answer.dump());
    });

    m_server.get("/minecraft/profile", [this](RecordedRequest const& request, Reply& reply) {
        std::lock_guard lock(m_mutex);
        if (!m_game.contains(bearer_of(request))) {
            reply.status(401).body("", "text/plain");
            return;
        }
        if (m_profile_missing) {
            reply.status(404).json(
                R"({"path":"/minecraft/profile","errorType":"NOT_FOUND","error":"NOT_FOUND","errorMessage":"The server has not found anything matching the request URI","developerMessage":"The server has not found anything matching the request URI"})");
            return;
        }
        nlohmann::json answer = {{"id", m_profile_id},
                                 {"name", m_profile_name},
                                 {"skins", nlohmann::json::array()},
                                 {"capes", nlohmann::json::array()}};
        reply.status(200).json(answer.dump());
    });
}

BrowserVisit visit_authorize_url(IdentityServices const& services, std::string const& authorize_url)
{
    BrowserVisit visit;
    auto const host_end = authorize_url.find('/', authorize_url.find("://") + 3);
    auto const target = host_end == std::string::npos ? std::string("/") : authorize_url.substr(host_end);

    httplib::SSLClient client("127.0.0.1", const_cast<IdentityServices&>(services).server().port());
    BIO* bio = BIO_new_mem_buf(IdentityServices::ca_pem().data(), static_cast<int>(IdentityServices::ca_pem().size()));
    X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
    client.set_ca_cert_store(store);
    client.enable_server_certificate_verification(true);
    client.set_follow_location(false);
    auto answer = client.Get(target);
    if (!answer)
        return visit;
    visit.authorize_status = answer->status;
    visit.location = answer->get_header_value("Location");
    auto const loopback_prefix = std::string("http://127.0.0.1:");
    if (!visit.location.starts_with(loopback_prefix))
        return visit;
    auto rest = visit.location.substr(loopback_prefix.size());
    auto const slash = rest.find('/');
    auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, slash)));
    auto [status, body] = loopback_get(port, rest.substr(slash));
    visit.loopback_status = status;
    visit.loopback_body = std::move(body);
    return visit;
}

std::pair<int, std::string> loopback_get(std::uint16_t port, std::string const& target)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(15);
    auto answer = client.Get(target);
    if (!answer)
        return {0, {}};
    return {answer->status, answer->body};
}

} // namespace korvel_fake_world
