#include "korvel_app/share_code.hpp"

#include <korvel_common/text.hpp>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <mutex>

namespace korvel_app {

namespace {

constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct ShareHosts {
    std::mutex mutex;
    std::vector<std::string> hosts;
};

ShareHosts& share_hosts() {
    static auto* instance = new ShareHosts();
    return *instance;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_share_host(std::string const& host) {
    auto& state = share_hosts();
    std::lock_guard lock(state.mutex);
    return std::ranges::any_of(state.hosts,
                               [&](std::string const& known) { return ascii_lower(known) == host; });
}

// Unicode white space that may stand between the symbols of a code.
std::size_t white_space_length(std::string_view text, std::size_t i) {
    static constexpr std::string_view multi_byte[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    char const c = text[i];
    if ((c >= 0x09 && c <= 0x0D) || c == ' ')
        return 1;
    for (auto const sequence : multi_byte) {
        if (text.substr(i).starts_with(sequence))
            return sequence.size();
    }
    return 0;
}

} // namespace

std::optional<std::string> parse_share_code(std::string_view text) {
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        if (auto const skip = white_space_length(text, i)) {
            i += skip;
            continue;
        }
        char c = text[i++];
        if (c == '-')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c == 'I' || c == 'L')
            c = '1';
        else if (c == 'O')
            c = '0';
        if (alphabet.find(c) == std::string_view::npos)
            return std::nullopt;
        code.push_back(c);
        if (code.size() > 8)
            return std::nullopt;
    }
    if (code.size() != 8)
        return std::nullopt;
    return code;
}

std::optional<std::string> share_code_from_text(std::string_view text) {
    auto const trimmed = korvel_common::text::trim(text);
    if (trimmed.find("://") == std::string_view::npos)
        return parse_share_code(trimmed);
    auto const url = boost::urls::parse_uri(trimmed);
    if (!url || !url->has_authority())
        return std::nullopt;
    std::string last_segment;
    bool found = false;
    for (auto const segment : url->encoded_segments()) {
        if (!segment.empty()) {
            last_segment = segment.decode();
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    auto const scheme = ascii_lower(url->scheme());
    auto const host = ascii_lower(url->encoded_host());
    bool const accepted = (scheme == "https" && is_share_host(host)) ||
                          ((scheme == "korvel" || scheme == "korvel-dev") && host == "share");
    if (!accepted)
        return std::nullopt;
    return parse_share_code(last_segment);
}

void set_share_link_hosts(std::vector<std::string> hosts) {
    auto& state = share_hosts();
    std::lock_guard lock(state.mutex);
    state.hosts = std::move(hosts);
}

} // namespace korvel_app
