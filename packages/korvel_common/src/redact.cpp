#include "korvel_common/redact.hpp"

#include <korvel_common/text.hpp>

#include <array>

namespace korvel_common {

std::string redact_url(std::string_view url) {
    auto const scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        // "mailto:a@b?subject=x" and similar: only the query is redacted.
        if (url.find(':') == std::string_view::npos)
            return std::string(url);
    }
    std::string out;
    std::string_view rest = url;
    auto const fragment = rest.find('#');
    std::string_view const tail =
        fragment == std::string_view::npos ? std::string_view{} : rest.substr(fragment);
    rest = rest.substr(0, fragment);
    auto const question = rest.find('?');
    std::string_view head = rest.substr(0, question);
    if (scheme_end != std::string_view::npos) {
        auto const authority_start = scheme_end + 3;
        auto const authority_end = head.find('/', authority_start);
        auto const authority = head.substr(authority_start, authority_end - authority_start);
        if (auto const at = authority.rfind('@'); at != std::string_view::npos) {
            out += head.substr(0, authority_start);
            out += redacted;
            out += authority.substr(at);
            out += authority_end == std::string_view::npos ? std::string_view{} : head.substr(authority_end);
        } else {
            out += head;
        }
    } else {
        out += head;
    }
    if (question != std::string_view::npos) {
        out.push_back('?');
        auto const query = rest.substr(question + 1);
        std::size_t start = 0;
        while (start <= query.size()) {
            auto const amp = query.find('&', start);
            auto const piece =
                query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            if (start > 0)
                out.push_back('&');
            if (auto const equals = piece.find('='); equals != std::string_view::npos) {
                out += piece.substr(0, equals + 1);
                out += redacted;
            } else {
                out += piece;
            }
            if (amp == std::string_view::npos)
                break;
            start = amp + 1;
        }
    }
    out += tail;
    return out;
}

bool is_secret_header(std::string_view name) {
    static constexpr std::array secret = {"authorization", "proxy-authorization", "cookie",
                                          "set-cookie",    "x-api-key",           "api-key",
                                          "x-auth-token"};
    for (auto const* header : secret) {
        if (korvel_common::text::ascii_iequals(name, header))
            return true;
    }
    return false;
}

std::string redact_header_value(std::string_view name, std::string_view value) {
    return is_secret_header(name) ? std::string(redacted) : std::string(value);
}

} // namespace korvel_common
