#include "korvel_net/service/typed.hpp"

namespace korvel_net::service {

korvel_common::Task<NetResult<Answer>> send_for_answer(HttpService service, http::Request request)
{
    CO_TRY_ASSIGN(response, co_await send(std::move(service), std::move(request)));
    Answer answer;
    answer.status = response.status();
    answer.url = response.url();
    CO_TRY_ASSIGN(body, co_await response.bytes());
    answer.body = std::move(body);
    co_return answer;
}

NetResult<http::Request> build_json_request(std::string method, boost::urls::url_view url,
                                            std::optional<nlohmann::ordered_json> const& body,
                                            std::span<HeaderPair const> headers)
{
    http::Request request(std::move(method), std::string(url.buffer()));
    for (auto const& [name, value] : headers) {
        if (!http::is_valid_header_name(name))
            return std::unexpected(NetError(NetError::InvalidHeaderName{}));
        if (!http::is_valid_header_value(value))
            return std::unexpected(NetError(NetError::InvalidHeaderValue{}));
        request.headers.set(name, std::string(value));
    }
    if (body) {
        std::string text;
        try {
            text = body->dump();
        } catch (nlohmann::json::exception const& e) {
            std::string message = e.what();
            if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
                message.erase(0, end + 2);
            return std::unexpected(NetError(NetError::SerializeError{std::move(message)}));
        }
        request.headers.set("content-type", "application/json");
        request.body = std::move(text);
    }
    return request;
}

} // namespace korvel_net::service
