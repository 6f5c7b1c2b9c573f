#pragma once

// The scheme and host of an absolute URL, as the policy checks read them:
// the scheme lower-cased, a domain lower-cased, an IPv6 literal in brackets.

#include <boost/url/parse.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvel_net::service::detail {

struct UrlParts {
    std::string scheme;
    // Empty when the URL has no host.
    std::string host;
};

inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

inline std::optional<UrlParts> url_parts(std::string_view text)
{
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = ascii_lower(parsed->scheme());
    if (!parsed->has_authority())
        return parts;
    // An IPv6 literal keeps its brackets in this form.
    parts.host = ascii_lower(parsed->encoded_host());
    return parts;
}

} // namespace korvel_net::service::detail
