#pragma once

// Small pieces shared by the catalogues: addresses with form-encoded queries,
// and the typed GET every listing sends.

#include "korvel_java/error.hpp"

#include <korvel_common/result.hpp>
#include <korvel_net/service/typed.hpp>

#include <boost/url/url.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel_java::vendors::detail {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX".
std::string form_encode(std::string_view text);

// Parses `address` and appends the pairs, form-encoded, in order. A parse
// failure is JavaError::Url.
JavaResult<boost::urls::url> build_url(std::string const& address, QueryPairs const& pairs = {});

template<typename T>
korvel_common::Task<JavaResult<T>> get_as(korvel_net::service::HttpService http, boost::urls::url const& url)
{
    korvel_net::http::Request request("GET", std::string(url.buffer()));
    auto answer = co_await korvel_net::service::send_as<T>(std::move(http), std::move(request));
    if (!answer)
        co_return std::unexpected(JavaError(std::move(answer).error()));
    co_return std::move(*answer);
}

} // namespace korvel_java::vendors::detail
