#include "korvel_app/share_code.hpp"

#include <korvel_common/text.hpp>
#include <korvel_core/sharing/share_code.hpp>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <mutex>

namespace korvel_app {

namespace {

struct ShareHosts {
    std::mutex mutex;
    std::vector<std::string> hosts;
};

ShareHosts& share_hosts() {
    static auto* instance = new ShareHosts();
    return *instance;
}

bool is_share_host(std::string const& host) {
    auto& state = share_hosts();
    std::lock_guard lock(state.mutex);
    return std::ranges::any_of(state.hosts,
                               [&](std::string const& known) {
                                   return korvel_common::text::ascii_lower(known) == host;
                               });
}

} // namespace

std::optional<std::string> parse_share_code(std::string_view text) {
    auto code = korvel_core::sharing::ShareCode::parse(text);
    if (!code)
        return std::nullopt;
    return code->stored();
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
    auto const scheme = korvel_common::text::ascii_lower(url->scheme());
    auto const host = korvel_common::text::ascii_lower(url->encoded_host());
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
