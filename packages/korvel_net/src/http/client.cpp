#include "korvel_net/http/client.hpp"

#include "engine.hpp"

#include <korvel_common/result.hpp>

#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <mutex>

namespace korvel_net::http {

namespace {

using detail::Clock;
using error::ClientError;
using error::TransferFault;
namespace asio = boost::asio;

korvel_common::Task<detail::HeadResult> await_head(std::shared_ptr<detail::Transfer> transfer)
{
    auto initiation = [transfer](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        transfer->wait_head(detail::Completion<detail::HeadResult>(std::move(handler)), slot);
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(detail::HeadResult)>(
        std::move(initiation), asio::use_awaitable);
    detail::HeadResult result = co_await std::move(operation);
    co_return result;
}

bool is_followed_redirect(std::uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(Origin const&) const = default;
};

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Origin origin_of(boost::urls::url_view url)
{
    std::string scheme = ascii_lower(url.scheme());
    std::string port = url.has_port() ? std::string(url.port()) : (scheme == "https" ? "443" : "80");
    return Origin{scheme, ascii_lower(url.encoded_host()), port};
}

} // namespace

struct HttpClient::Shared {
    std::shared_ptr<Engine> engine;
    ClientSettings settings;
};

NetResult<std::shared_ptr<Engine>> create_engine()
{
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto engine = std::make_shared<Engine>();
    if (!engine->valid())
        return std::unexpected(NetError(
            ClientError(ClientError::Kind::Builder, "", TransferFault(0, "the transfer engine could not be created"))));
    return engine;
}

NetResult<HttpClient> HttpClient::create(std::shared_ptr<Engine> engine, ClientSettings settings)
{
    if (!engine || !engine->valid())
        return std::unexpected(NetError(
            ClientError(ClientError::Kind::Builder, "", TransferFault(0, "the transfer engine is not running"))));
    auto shared = std::make_shared<Shared>();
    shared->engine = std::move(engine);
    shared->settings = std::move(settings);
    return HttpClient(std::move(shared));
}

ClientSettings const& HttpClient::settings() const { return m_shared->settings; }

namespace {

// Prepares one exchange (one hop) on a new transfer. A stream body is moved
// out of the request; a byte body is copied.
NetResult<std::shared_ptr<detail::Transfer>> prepare(std::shared_ptr<Engine> const& engine,
                                                     ClientSettings const& settings, Request& request,
                                                     std::chrono::milliseconds remaining)
{
    auto transfer = std::make_shared<detail::Transfer>(engine, request.url, request.method);
    CURL* easy = transfer->easy;
    if (easy == nullptr)
        return std::unexpected(
            NetError(ClientError(ClientError::Kind::Builder, request.url, TransferFault(0, "out of memory"))));
    transfer->read_timeout = settings.read_timeout;
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     settings.http1_only ? static_cast<long>(CURL_HTTP_VERSION_1_1)
                                         : static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(remaining.count(), 1)));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 15L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
    // Over TLS a new request waits for the handshake in progress to tell whether
    // it can share that connection (HTTP/2); over plain HTTP it never can, and
    // waiting would queue every request behind the first answer.
    if (!settings.http1_only && transfer->url.starts_with("https:"))
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Larger than the library's 16 KiB so that big bodies arrive in fewer
    // pieces, yet small enough to come from the heap rather than a fresh
    // mapping for every request.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (!settings.user_agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    if (settings.trusted_ca_pem) {
        curl_blob blob{const_cast<char*>(settings.trusted_ca_pem->data()), settings.trusted_ca_pem->size(),
                       CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    for (auto const& entry : settings.connect_to)
        transfer->connect_to = curl_slist_append(transfer->connect_to, entry.c_str());
    if (transfer->connect_to != nullptr)
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connect_to);

    bool const has_body = !std::holds_alternative<std::monostate>(request.body);
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST")
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (auto const* bytes = std::get_if<std::string>(&request.body)) {
        transfer->body = *bytes;
        if (request.method == "GET")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
    } else if (auto* stream = std::get_if<StreamBody>(&request.body)) {
        transfer->stream_body = std::move(*stream);
        request.body = std::monostate{};
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &detail::Transfer::on_read);
        curl_easy_setopt(easy, CURLOPT_READDATA, transfer.get());
        curl_off_t length = transfer->stream_body->length ? static_cast<curl_off_t>(*transfer->stream_body->length) : -1;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
    } else if (request.method != "GET" && request.method != "HEAD") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    }

    for (auto const& [name, value] : request.headers.fields()) {
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->header_list = curl_slist_append(transfer->header_list, line.c_str());
    }
    if (!request.headers.contains("accept"))
        transfer->header_list = curl_slist_append(transfer->header_list, "accept: */*");
    // The library would add a form content type to a body and an Expect to a
    // large one; neither is ours to send.
    if (has_body && !request.headers.contains("content-type"))
        transfer->header_list = curl_slist_append(transfer->header_list, "content-type:");
    transfer->header_list = curl_slist_append(transfer->header_list, "expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);
    return transfer;
}

ClientError redirect_error(std::string const& url, std::string message)
{
    return ClientError(ClientError::Kind::Redirect, url, TransferFault(0, std::move(message)));
}

} // namespace

korvel_common::Task<NetResult<Response>> HttpClient::execute(Request request, RedirectCheck check) const
{
    auto const shared = m_shared;
    auto const& settings = shared->settings;
    auto const deadline = Clock::now() + request.timeout.value_or(settings.request_timeout);
    for (int followed = 0;; ++followed) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            co_return std::unexpected(NetError(ClientError(
                ClientError::Kind::Timeout, request.url, TransferFault(28, "operation timed out before it was sent"))));
        bool const stream_body = request.has_stream_body();
        CO_TRY_ASSIGN(transfer, prepare(shared->engine, settings, request, remaining));
        shared->engine->add(transfer);
        auto head = co_await await_head(transfer);
        if (!head)
            co_return std::unexpected(NetError(std::move(head).error()));
        Response response(transfer, std::move(*head), request.url);

        auto const location = response.headers().get("location");
        if (!is_followed_redirect(response.status()) || !location || stream_body)
            co_return response;
        auto current = boost::urls::parse_uri(request.url);
        auto reference = boost::urls::parse_uri_reference(*location);
        if (!current || !reference)
            co_return response;
        if (followed >= settings.max_redirects)
            co_return std::unexpected(NetError(redirect_error(
                request.url, fmt::format("too many redirects: more than {} in a row", settings.max_redirects))));
        boost::urls::url next;
        if (auto resolved = boost::urls::resolve(*current, *reference, next); !resolved)
            co_return response;
        next.remove_fragment();
        Origin const from = origin_of(*current);
        Origin const to = origin_of(next);
        if (to.scheme != "http" && to.scheme != "https")
            co_return std::unexpected(
                NetError(redirect_error(request.url, fmt::format("redirect to an unsupported scheme refused: {}",
                                                                 std::string(next.buffer())))));
        if (from.scheme == "https" && to.scheme == "http")
            co_return std::unexpected(NetError(redirect_error(
                request.url, fmt::format("redirect from https to http refused: {}", std::string(next.buffer())))));
        std::string next_url(next.buffer());
        if (check) {
            if (auto stop = check(next_url))
                co_return std::unexpected(std::move(*stop));
        }
        if (from != to) {
            // Credentials belong to the origin they were given for.
            request.headers.remove("authorization");
            request.headers.remove("proxy-authorization");
            request.headers.remove("cookie");
            request.headers.remove("x-api-key");
        }
        auto const status = response.status();
        if ((status == 303 && request.method != "HEAD") ||
            ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body = std::monostate{};
            request.headers.remove("content-type");
            request.headers.remove("content-length");
        }
        response.discard();
        request.url = std::move(next_url);
    }
}

Response::Response(std::shared_ptr<detail::Transfer> transfer, ResponseHead head, std::string url)
    : m_transfer(std::move(transfer)), m_head(std::move(head)), m_url(std::move(url))
{}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept
{
    if (this != &other) {
        discard();
        m_transfer = std::move(other.m_transfer);
        m_head = std::move(other.m_head);
        m_url = std::move(other.m_url);
    }
    return *this;
}

Response::~Response() { discard(); }

void Response::discard()
{
    if (m_transfer) {
        m_transfer->abandon();
        m_transfer.reset();
    }
}

korvel_common::Task<NetResult<Bytes>> Response::bytes(std::optional<std::uint64_t> limit)
{
    if (!m_transfer)
        co_return Bytes{};
    auto transfer = m_transfer;
    if (auto ready = transfer->try_take_all(limit)) {
        if (!*ready)
            co_return std::unexpected(NetError(std::move(*ready).error()));
        co_return std::move(**ready);
    }
    auto initiation = [transfer, limit](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        transfer->wait_all(limit, detail::Completion<detail::BodyResult>(std::move(handler)), slot);
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(detail::BodyResult)>(
        std::move(initiation), asio::use_awaitable);
    detail::BodyResult result = co_await std::move(operation);
    if (!result)
        co_return std::unexpected(NetError(std::move(result).error()));
    co_return std::move(*result);
}

korvel_common::Task<NetResult<std::optional<Bytes>>> Response::chunk()
{
    if (!m_transfer)
        co_return std::optional<Bytes>{};
    auto transfer = m_transfer;
    auto initiation = [transfer](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        transfer->wait_chunk(detail::Completion<detail::ChunkResult>(std::move(handler)), slot);
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(detail::ChunkResult)>(
        std::move(initiation), asio::use_awaitable);
    detail::ChunkResult result = co_await std::move(operation);
    if (!result)
        co_return std::unexpected(NetError(std::move(result).error()));
    co_return std::move(*result);
}

} // namespace korvel_net::http
