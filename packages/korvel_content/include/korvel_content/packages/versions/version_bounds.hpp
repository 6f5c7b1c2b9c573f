#pragma once

// A version range over loose version texts, used to keep the provider
// versions that satisfy a declared dependency range.

#include <optional>
#include <string>
#include <string_view>

namespace korvel_content::packages::versions {

struct VersionBounds {
    std::optional<std::string> min;
    std::optional<std::string> max;
    bool min_inclusive = true;
    bool max_inclusive = true;

    // False when `version` has no loose version (read with `skip`). A bound
    // whose own text has none (read with no skip text) does not restrict.
    bool contains(std::string_view version, std::string_view skip) const;
};

} // namespace korvel_content::packages::versions
