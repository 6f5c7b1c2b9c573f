#pragma once

// Typed JSON requests: an exchange turned into one document of type T. A
// 2xx answer is decoded with the strict reader; any other status becomes
// HttpStatus, a body that does not decode DeserializeError, both naming the
// final URL, the status and an excerpt of the body. Nothing is retried or
// logged here beyond what `send` does.

#include "korvel_net/json/strict.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel_net::service {

struct HeaderPair {
    std::string_view name;
    std::string_view value;
};

// A whole answer: status, final URL and body.
struct Answer {
    std::uint16_t status = 0;
    std::string url;
    http::Bytes body;
};

// Sends the request and reads the whole body, whatever the status.
korvel_common::Task<NetResult<Answer>> send_for_answer(HttpService service, http::Request request);

// Builds a request with the header pairs (names checked and folded to lower
// case, a later pair replacing an earlier one of the same name; values
// checked) and, with a body, its compact JSON text and Content-Type
// "application/json".
NetResult<http::Request> build_json_request(std::string method, boost::urls::url_view url,
                                            std::optional<nlohmann::ordered_json> const& body,
                                            std::span<HeaderPair const> headers);

template<typename T>
NetResult<T> decode_answer(Answer const& answer)
{
    if (answer.status < 200 || answer.status > 299)
        return std::unexpected(NetError::http_status(answer.status, answer.url, answer.body));
    std::string_view text(reinterpret_cast<char const*>(answer.body.data()), answer.body.size());
    auto document = json::decode<T>(text);
    if (!document)
        return std::unexpected(
            NetError::deserialize(document.error().display(), json::type_name<T>(), answer.url, answer.status, answer.body));
    return std::move(*document);
}

template<typename T>
korvel_common::Task<NetResult<T>> send_as(HttpService service, http::Request request)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_net::service", "send_as");
    CO_TRY_ASSIGN(answer, co_await send_for_answer(std::move(service), std::move(request)));
    co_return decode_answer<T>(answer);
}

template<typename T>
korvel_common::Task<NetResult<T>> send_json(HttpService service, std::string method, boost::urls::url_view url,
                                            std::optional<nlohmann::ordered_json> body,
                                            std::span<HeaderPair const> headers)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_net::service", "send_json", {"method", method},
                {"url", std::string(url.buffer())});
    CO_TRY_ASSIGN(request, build_json_request(std::move(method), url, body, headers));
    co_return co_await send_as<T>(std::move(service), std::move(request));
}

} // namespace korvel_net::service
