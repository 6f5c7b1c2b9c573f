#pragma once

// The version texts mod authors write ("mod-1.8.9-2.3.1", "v1.0_rc2",
// "2.3.1-beta.4+mc1.8.9"), read tolerantly and ordered like semantic versions.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_content::packages::versions {

// Invariant: `numbers` holds at least one number. `pre_release` is empty for a
// release; an engaged but empty list is a pre-release without identifiers.
struct LooseVersion {
    std::vector<std::uint64_t> numbers;
    std::optional<std::vector<std::string>> pre_release;

    bool operator==(LooseVersion const&) const = default;
};

// Reads the first token (cut at " ", "+", "-" and "_") that is a dotted run of
// decimal numbers, with leading "v"s ignored. Tokens that begin with "mc" in
// any case, and tokens equal to `skip` (the game version, so that it is not
// taken for the mod's version), are passed over. Nothing when no token reads.
std::optional<LooseVersion> parse_loose_version(std::string_view text, std::string_view skip);

// Numbers first (missing positions count as 0), then a release above any
// pre-release, then pre-release identifiers in semantic-version order.
std::strong_ordering compare_loose_versions(LooseVersion const& a, LooseVersion const& b);

} // namespace korvel_content::packages::versions
