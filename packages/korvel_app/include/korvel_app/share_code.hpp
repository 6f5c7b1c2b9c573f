#pragma once

// Reading a share code from what the command line or the single-instance
// endpoint carries: a bare code is read by the core's share codes; links are
// accepted for the hosts the shell is configured with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_app {

// A bare code (white space and "-" anywhere, any letter case, I and L read as
// 1, O as 0, exactly eight symbols of "0123456789ABCDEFGHJKMNPQRSTVWXYZ") in
// its stored form (ABCDEFGH), or nothing.
std::optional<std::string> parse_share_code(std::string_view text);

// A bare code, or the code of a share link: `korvel://share/<code>`,
// `korvel-dev://share/<code>`, or an https link on one of the share-link
// hosts, whose code is the last non-empty path segment. Anything else gives
// nothing.
std::optional<std::string> share_code_from_text(std::string_view text);

// The https hosts whose links are accepted as share links (compared in lower
// case). None is configured by default.
void set_share_link_hosts(std::vector<std::string> hosts);

} // namespace korvel_app
