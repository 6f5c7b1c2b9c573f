#include "korvel_mc/http.hpp"

#include <boost/url/parse.hpp>

namespace korvel_mc::http {

std::expected<void, std::string> check_url(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::unexpected("relative URL without a base");
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed)
        return std::unexpected("invalid URL");
    auto scheme = parsed->scheme();
    if ((scheme == "http" || scheme == "https") && parsed->encoded_host().empty())
        return std::unexpected("empty host");
    return {};
}

Task<std::expected<Response, RequestError>> get_ok(HttpClient& client, std::string url, Headers headers)
{
    for (auto const& [name, value] : headers) {
        for (unsigned char c : value) {
            if ((c < 32 && c != '\t') || c == 127)
                co_return std::unexpected(RequestError(RequestError::InvalidHeaderValue{}));
        }
    }
    auto response = co_await client.get(std::move(url), std::move(headers));
    if (!response)
        co_return std::unexpected(std::move(response).error());
    if (response->status < 200 || response->status > 299) {
        co_return std::unexpected(
            RequestError(RequestError::HttpStatus{response->status, response->url, body_excerpt(response->body)}));
    }
    co_return std::move(*response);
}

} // namespace korvel_mc::http
