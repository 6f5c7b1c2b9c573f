#include "vendors/request.hpp"

#include <boost/url/parse.hpp>

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

std::string vendor_digest(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto const length = static_cast<std::int32_t>(text.size());
    // Leading white space: step forward over whole code points.
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    // Trailing white space: step back over whole code points, never past `begin`.
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    std::string out(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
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
