#include "http.hpp"

#include <korvel_common/result.hpp>

namespace korvel_auth::msa {

using korvel_net::NetError;
using korvel_net::NetResult;
using korvel_net::http::Request;
using korvel_net::http::Response;

namespace {

// Reply bodies of the sign-in services are small; anything bigger is refused
// while it arrives.
constexpr std::uint64_t ANSWER_LIMIT = 4 * 1024 * 1024;

bool worth_retrying(NetError const& error)
{
    auto const* transport = error.as<NetError::TransportError>();
    return transport != nullptr && (transport->error.is_connect() || transport->error.is_timeout());
}

bool is_unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percent_encode(std::string_view text, bool form)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (form && c == ' ') {
            out.push_back('+');
        } else if (is_unreserved(c) && !(form && c == '~')) {
            out.push_back(c);
        } else if (form && c == '*') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

Task<NetResult<Response>> send_with_retry(MsaContext const& context, RequestBuilder build)
{
    for (int attempt = 1;; ++attempt) {
        auto request = build();
        if (!request)
            co_return std::unexpected(std::move(request).error());
        auto sent = co_await context.client.execute(std::move(*request));
        if (sent)
            co_return std::move(*sent);
        if (attempt >= SEND_ATTEMPTS || !worth_retrying(sent.error()))
            co_return std::unexpected(std::move(sent).error());
        co_await context.clock->sleep(SEND_RETRY_DELAY);
    }
}

Task<MsaResult<Answer>> exchange(MsaContext const& context, MsaStep step, RequestBuilder build)
{
    auto sent = co_await send_with_retry(context, std::move(build));
    if (!sent)
        co_return std::unexpected(MsaError::request(step, std::move(sent).error()));
    auto body = co_await sent->bytes(ANSWER_LIMIT);
    if (!body)
        co_return std::unexpected(MsaError::request(step, std::move(body).error()));
    co_return Answer{sent->status(), std::string(body->begin(), body->end())};
}

std::string form_encode(FormPairs const& pairs)
{
    std::string out;
    for (auto const& [key, value] : pairs) {
        if (!out.empty())
            out.push_back('&');
        out += percent_encode(key, true);
        out.push_back('=');
        out += percent_encode(value, true);
    }
    return out;
}

std::string query_encode(std::string_view text) { return percent_encode(text, false); }

RequestBuilder form_request(std::string url, FormPairs pairs)
{
    return [url = std::move(url), body = form_encode(pairs)]() -> NetResult<Request> {
        Request request("POST", url);
        request.headers.set("accept", "application/json");
        request.headers.set("content-type", "application/x-www-form-urlencoded");
        request.body = body;
        return request;
    };
}

RequestBuilder json_request(std::string method, std::string url, std::optional<std::string> json_body,
                            std::vector<std::pair<std::string, std::string>> headers)
{
    return [method = std::move(method), url = std::move(url), body = std::move(json_body),
            headers = std::move(headers)]() -> NetResult<Request> {
        Request request(method, url);
        request.headers.set("accept", "application/json");
        if (body) {
            request.headers.set("content-type", "application/json");
            request.body = *body;
        }
        for (auto const& [name, value] : headers) {
            if (!korvel_net::http::is_valid_header_value(value))
                return std::unexpected(NetError(NetError::InvalidHeaderValue{}));
            request.headers.set(name, value);
        }
        return request;
    };
}

MsaResult<std::string> write_json(MsaStep step, nlohmann::json const& body)
{
    try {
        return body.dump();
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(MsaError(MsaError::SerializeError{step, JsonWriteError(error.what())}));
    }
}

} // namespace korvel_auth::msa
