#include "korvel_content/packages/versions/release_order.hpp"

namespace korvel_content::packages::versions {

bool is_older_release(std::optional<Instant> installed, Instant picked)
{
    return !installed || *installed < picked;
}

} // namespace korvel_content::packages::versions
