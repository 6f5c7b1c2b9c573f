#include "korvel_content/packages/versions/version_bounds.hpp"

#include "korvel_content/packages/versions/loose_version.hpp"

namespace korvel_content::packages::versions {

bool VersionBounds::contains(std::string_view version, std::string_view skip) const
{
    auto parsed = parse_loose_version(version, skip);
    if (!parsed)
        return false;
    if (min) {
        if (auto bound = parse_loose_version(*min, {})) {
            auto order = compare_loose_versions(*parsed, *bound);
            if (order < 0 || (order == 0 && !min_inclusive))
                return false;
        }
    }
    if (max) {
        if (auto bound = parse_loose_version(*max, {})) {
            auto order = compare_loose_versions(*parsed, *bound);
            if (order > 0 || (order == 0 && !max_inclusive))
                return false;
        }
    }
    return true;
}

} // namespace korvel_content::packages::versions
