#include "vendors/request.hpp"

#include <boost/url/parse.hpp>

#include <fmt/format.h>

namespace korvel_java::vendors::detail {

std::string form_encode(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                           c == '-' || c == '.' || c == '_';
        if (plain)
            out.push_back(static_cast<char>(c));
        else if (c == ' ')
            out.push_back('+');
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

JavaResult<boost::urls::url> build_url(std::string const& address, QueryPairs const& pairs)
{
    std::string text = address;
    if (!pairs.empty()) {
        text.push_back('?');
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i != 0)
                text.push_back('&');
            text += form_encode(pairs[i].first);
            text.push_back('=');
            text += form_encode(pairs[i].second);
        }
    }
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed)
        return std::unexpected(JavaError::url(parsed.error().message()));
    return boost::urls::url(*parsed);
}

} // namespace korvel_java::vendors::detail
