#include "korvel_core/sharing/share_code.hpp"

#include "korvel_core/sharing/error.hpp"

#include <korvel_common/text.hpp>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>

namespace korvel_core::sharing {

namespace {

std::string host_of(std::string_view url)
{
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        return {};
    return korvel_common::text::ascii_lower(parsed->encoded_host());
}

} // namespace

ShareLinks ShareLinks::built_in() { return for_base(KORVEL_SHARE_LINK_BASE); }

ShareLinks ShareLinks::for_base(std::string base)
{
    auto host = host_of(base);
    ShareLinks links;
    links.hosts = {host, "www." + host, "share." + host};
    links.base = std::move(base);
    return links;
}

std::optional<ShareCode> ShareCode::parse(std::string_view text)
{
    std::string stored;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        auto const length = korvel_common::text::decode_utf8(text, i, c);
        if (length == 0)
            return std::nullopt;
        i += length;
        if (korvel_common::text::is_white_space(c) || c == U'-')
            continue;
        if (c >= 0x80)
            return std::nullopt;
        auto symbol = static_cast<char>(c);
        if (symbol >= 'a' && symbol <= 'z')
            symbol = static_cast<char>(symbol - 'a' + 'A');
        if (symbol == 'I' || symbol == 'L')
            symbol = '1';
        else if (symbol == 'O')
            symbol = '0';
        if (SHARE_CODE_ALPHABET.find(symbol) == std::string_view::npos)
            return std::nullopt;
        // Past eight symbols the text can no longer be a code.
        if (stored.size() == 8)
            return std::nullopt;
        stored.push_back(symbol);
    }
    if (stored.size() != 8)
        return std::nullopt;
    return ShareCode(std::move(stored));
}

std::optional<ShareCode> ShareCode::from_input(std::string_view text, ShareLinks const& links)
{
    auto const trimmed = korvel_common::text::trim(text);
    if (trimmed.find("://") == std::string_view::npos)
        return parse(trimmed);

    auto url = boost::urls::parse_uri(trimmed);
    if (!url || !url->has_authority())
        return std::nullopt;
    auto const scheme = korvel_common::text::ascii_lower(url->scheme());
    auto const host = korvel_common::text::ascii_lower(url->encoded_host());
    if (host.empty())
        return std::nullopt;
    bool accepted = false;
    if (scheme == "https")
        accepted = std::find(links.hosts.begin(), links.hosts.end(), host) != links.hosts.end();
    else if (scheme == "korvel" || scheme == "korvel-dev")
        accepted = host == "share";
    if (!accepted)
        return std::nullopt;

    std::optional<std::string> last;
    for (auto const segment : url->segments()) {
        if (!segment.empty())
            last = segment;
    }
    if (!last)
        return std::nullopt;
    return parse(*last);
}

std::string ShareCode::display() const { return display_code(m_stored); }

std::string ShareCode::link(ShareLinks const& links) const { return links.base + m_stored; }

std::optional<ShareCode> parse_share_input(std::string_view text, ShareLinks const& links)
{
    return ShareCode::from_input(text, links);
}

} // namespace korvel_core::sharing
