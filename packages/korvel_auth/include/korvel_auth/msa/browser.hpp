#pragma once

// The browser sign-in: an authorization request with PKCE (S256) and a
// random state, answered by the identity platform's redirect to a listener
// on 127.0.0.1 at a random port. The listener answers every request: only a
// GET of the redirect path carrying the expected state counts; anything else
// is answered and ignored while the wait goes on.

#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"
#include "korvel_auth/msa/replies.hpp"

#include <korvel_common/runtime.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace korvel_auth::msa {

using korvel_common::Task;

// The path the identity platform redirects the browser to.
inline constexpr std::string_view REDIRECT_PATH = "/signin";

// The prepared browser sign-in: the listener and the request's values. The
// listener closes when this is closed or destroyed.
class BrowserSignIn {
public:
    // Binds 127.0.0.1 on a port the system picks (LoopbackBind on failure)
    // and draws the PKCE verifier and the state.
    static MsaResult<std::unique_ptr<BrowserSignIn>> prepare(boost::asio::any_io_executor executor,
                                                             MsaEndpoints const& endpoints);
    ~BrowserSignIn();
    BrowserSignIn(BrowserSignIn const&) = delete;
    BrowserSignIn& operator=(BrowserSignIn const&) = delete;

    // The address the user's browser opens.
    std::string const& authorize_url() const { return m_authorize_url; }
    // "http://127.0.0.1:{port}/signin".
    std::string const& redirect_uri() const { return m_redirect_uri; }
    std::string const& state() const { return m_state; }
    std::string const& code_verifier() const { return m_code_verifier; }
    std::uint16_t port() const { return m_port; }

    // Stops accepting connections; idempotent.
    void close();
    bool is_open() const { return m_acceptor.is_open(); }
    boost::asio::ip::tcp::acceptor& acceptor() { return m_acceptor; }

private:
    explicit BrowserSignIn(boost::asio::any_io_executor executor) : m_acceptor(std::move(executor)) {}

    boost::asio::ip::tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    std::string m_code_verifier;
    std::string m_state;
    std::string m_redirect_uri;
    std::string m_authorize_url;
};

// base64url of SHA-256 of the verifier, without padding.
std::string pkce_challenge(std::string_view verifier);

// Waits, with no time limit of its own, for the browser's redirect and
// exchanges its code (step AuthCodeExchange). A redirect carrying `error`
// gives BrowserAuthorizationFailed; a listener closed under it gives
// BrowserAuthorizationExpired. The listener closes once a redirect counted.
Task<MsaResult<MsaTokenResponse>> browser_msa_token(MsaContext const& context, BrowserSignIn& sign_in);

} // namespace korvel_auth::msa
