#include "korvel_auth/msa/browser.hpp"

#include "korvel_auth/msa/chain.hpp"
#include "http.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/result.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <sodium.h>

#include <optional>
#include <vector>

namespace korvel_auth::msa {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_auth::msa";
// A redirect is one short request line; anything longer is not one.
constexpr std::size_t HEAD_LIMIT = 8192;
// A connection that sends nothing (a browser's speculative connection) is dropped after this.
constexpr std::chrono::seconds READ_TIMEOUT{10};

struct Redirect {
    std::optional<std::string> code;
    std::optional<std::string> error;
};

using RedirectChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Redirect)>;

std::string base64url(std::span<std::uint8_t const> bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.size() - 1);
    return out;
}

std::string random_text(std::size_t bytes)
{
    if (sodium_init() < 0)
        korvel_common::fail_unpropagated("random_text", "libsodium could not initialise");
    std::vector<std::uint8_t> random(bytes);
    randombytes_buf(random.data(), random.size());
    return base64url(random);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The first value of each query parameter.
std::optional<std::string> query_value(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        auto const amp = query.find('&');
        auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto const eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq));
        if (key == name)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

bool same_secret(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string page(int status, std::string_view reason, std::string_view message)
{
    std::string body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Brindlecourt</title></head><body><p>" +
                       std::string(message) + "</p></body></html>";
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                       "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
                       status, reason, body.size(), body);
}

korvel_common::Task<std::optional<std::string>> read_head(tcp::socket& socket)
{
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (ec)
            co_return std::nullopt;
        head.append(buffer, n);
        if (head.size() > HEAD_LIMIT)
            co_return std::nullopt;
    }
    co_return head;
}

// Answers one connection. Only a GET of the redirect path with the expected
// state reaches the channel; everything else is answered and forgotten.
korvel_common::Task<void> handle_connection(tcp::socket socket, std::shared_ptr<RedirectChannel> channel,
                                            std::string expected_state)
{
    asio::steady_timer timer(socket.get_executor());
    timer.expires_after(READ_TIMEOUT);
    auto read = read_head(socket);
    auto timeout = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto outcome = co_await korvel_common::on_strand(std::move(read) || std::move(timeout));
    if (outcome.index() != 0)
        co_return;
    auto head = std::get<0>(std::move(outcome));
    if (!head)
        co_return;

    std::string_view line(*head);
    line = line.substr(0, line.find("\r\n"));
    auto const first_space = line.find(' ');
    auto const second_space = line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
    std::string answer;
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
        answer = page(400, "Bad Request", "Bad request.");
    } else {
        auto method = line.substr(0, first_space);
        auto target = line.substr(first_space + 1, second_space - first_space - 1);
        auto const question = target.find('?');
        auto path = target.substr(0, question);
        auto query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        auto state = query_value(query, "state");
        if (method != "GET") {
            answer = page(405, "Method Not Allowed", "Method not allowed.");
        } else if (path != REDIRECT_PATH) {
            answer = page(404, "Not Found", "Not found.");
        } else if (!state || !same_secret(*state, expected_state)) {
            answer = page(400, "Bad Request", "This sign-in link does not belong to the sign-in in progress.");
        } else if (auto error = query_value(query, "error")) {
            channel->try_send(boost::system::error_code(), Redirect{std::nullopt, std::move(error)});
            answer = page(200, "OK", "Sign-in did not complete. You can close this window and return to the launcher.");
        } else if (auto code = query_value(query, "code"); code && !code->empty()) {
            channel->try_send(boost::system::error_code(), Redirect{std::move(code), std::nullopt});
            answer = page(200, "OK", "You are signed in. You can close this window and return to the launcher.");
        } else {
            answer = page(400, "Bad Request", "The sign-in answer carries no code.");
        }
    }
    auto [ec, written] = co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)written;
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

korvel_common::Task<void> accept_connections(tcp::acceptor& acceptor, std::shared_ptr<RedirectChannel> channel,
                                             std::string state)
{
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::connection_aborted)
            continue;
        if (ec)
            co_return;
        auto handler = handle_connection(std::move(socket), channel, state);
        asio::co_spawn(acceptor.get_executor(), std::move(handler), asio::detached);
    }
}

} // namespace

std::string pkce_challenge(std::string_view verifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        korvel_common::fail_unpropagated("pkce_challenge", "SHA-256 is unavailable");
    return base64url(std::span<std::uint8_t const>(digest, length));
}

MsaResult<std::unique_ptr<BrowserSignIn>> BrowserSignIn::prepare(asio::any_io_executor executor,
                                                                 MsaEndpoints const& endpoints)
{
    std::unique_ptr<BrowserSignIn> sign_in(new BrowserSignIn(std::move(executor)));
    boost::system::error_code ec;
    tcp::endpoint const endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    auto& acceptor = sign_in->m_acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return std::unexpected(MsaError(MsaError::LoopbackBind{ec.message()}));
    auto const bound = acceptor.local_endpoint(ec);
    if (ec)
        return std::unexpected(MsaError(MsaError::LoopbackBind{ec.message()}));
    sign_in->m_port = bound.port();
    // 32 random bytes: a 43-character verifier, inside RFC 7636's 43 to 128.
    sign_in->m_code_verifier = random_text(32);
    sign_in->m_state = random_text(16);
    sign_in->m_redirect_uri = fmt::format("http://127.0.0.1:{}{}", sign_in->m_port, REDIRECT_PATH);
    sign_in->m_authorize_url = fmt::format(
        "{}?client_id={}&response_type=code&redirect_uri={}&response_mode=query&scope={}&state={}"
        "&code_challenge={}&code_challenge_method=S256&prompt=select_account",
        endpoints.authorize_url(), query_encode(endpoints.client_id), query_encode(sign_in->m_redirect_uri),
        query_encode(MSA_SCOPE), sign_in->m_state, pkce_challenge(sign_in->m_code_verifier));
    return sign_in;
}

BrowserSignIn::~BrowserSignIn() { close(); }

void BrowserSignIn::close()
{
    boost::system::error_code ignored;
    if (m_acceptor.is_open())
        m_acceptor.close(ignored);
}

Task<MsaResult<MsaTokenResponse>> browser_msa_token(MsaContext const& context, BrowserSignIn& sign_in)
{
    KORVEL_SPAN(Level::Debug, TARGET, "browser_msa_token");
    auto executor = co_await asio::this_coro::executor;
    auto channel = std::make_shared<RedirectChannel>(executor, 1);
    auto loop = accept_connections(sign_in.acceptor(), channel, sign_in.state());
    auto receive = channel->async_receive(asio::as_tuple(asio::use_awaitable));
    auto outcome = co_await korvel_common::on_strand(std::move(loop) || std::move(receive));
    sign_in.close();
    if (outcome.index() == 0)
        co_return std::unexpected(MsaError(MsaError::BrowserAuthorizationExpired{}));
    auto [ec, redirect] = std::get<1>(std::move(outcome));
    if (ec)
        co_return std::unexpected(MsaError(MsaError::BrowserAuthorizationExpired{}));
    if (redirect.error)
        co_return std::unexpected(MsaError(MsaError::BrowserAuthorizationFailed{*redirect.error}));

    FormPairs form{{"client_id", context.endpoints.client_id},
                   {"scope", std::string(MSA_SCOPE)},
                   {"code", *redirect.code},
                   {"redirect_uri", sign_in.redirect_uri()},
                   {"grant_type", "authorization_code"},
                   {"code_verifier", sign_in.code_verifier()}};
    auto build = form_request(context.endpoints.token_url(), std::move(form));
    CO_TRY_ASSIGN(answer, co_await exchange(context, MsaStep::AuthCodeExchange, std::move(build)));
    co_return check_status<MsaTokenResponse>(answer.status, answer.body, MsaStep::AuthCodeExchange);
}

} // namespace korvel_auth::msa
