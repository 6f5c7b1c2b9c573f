#pragma once

// ShareCode: the eight symbols of Crockford's base-32 alphabet that name a
// share, and the reading of what a user pastes: a bare code in any of its
// loose spellings, or a share link carrying one.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_core::sharing {

// "0123456789ABCDEFGHJKMNPQRSTVWXYZ": digits and upper-case letters without I, L, O and U.
inline constexpr std::string_view SHARE_CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Where share links point: the link base (an https URL whose path ends in
// "/share/") and the three hosts whose https links are read as share links.
struct ShareLinks {
    std::string base;
    // The base's host, the same with "www.", and the share service's web host; lower case.
    std::array<std::string, 3> hosts;

    // The links of this build: the base from the build settings, its host,
    // "www." before it, and "share." before it.
    static ShareLinks built_in();
    // The links for a base: its host, "www." + host and "share." + host.
    static ShareLinks for_base(std::string base);
};

// Always eight symbols of the alphabet; equal when the stored forms are equal.
class ShareCode {
public:
    // A bare code: white space (Unicode) and "-" anywhere are skipped, ASCII
    // letters upper-cased, I and L read as 1 and O as 0; every other
    // character must be in the alphabet and exactly eight must remain.
    static std::optional<ShareCode> parse(std::string_view text);
    // What a user typed or pasted, trimmed: a bare code, or (when it holds
    // "://") an https link to one of the share-link hosts or a korvel:// or
    // korvel-dev:// link with the host "share", whose last non-empty path
    // segment is the code. Scheme and host are compared in lower case.
    static std::optional<ShareCode> from_input(std::string_view text, ShareLinks const& links = ShareLinks::built_in());

    // "ABCDEFGH": in files, documents and links.
    std::string const& stored() const { return m_stored; }
    // "ABCD-EFGH": what users see.
    std::string display() const;
    // The link base followed by the stored code, no separator.
    std::string link(ShareLinks const& links = ShareLinks::built_in()) const;

    bool operator==(ShareCode const&) const = default;

private:
    explicit ShareCode(std::string stored) : m_stored(std::move(stored)) {}
    std::string m_stored;
};

// The normalised code of a share input, or none: `ShareCode::from_input`.
std::optional<ShareCode> parse_share_input(std::string_view text, ShareLinks const& links = ShareLinks::built_in());

} // namespace korvel_core::sharing
