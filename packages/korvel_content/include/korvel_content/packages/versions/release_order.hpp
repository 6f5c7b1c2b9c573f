#pragma once

// The update check's test of whether the installed release is older than the
// one it picked.

#include "korvel_content/packages/instant.hpp"

#include <optional>

namespace korvel_content::packages::versions {

// True when nothing is known of the installed release, or when it was
// released strictly earlier than the pick. Equal times are not older.
bool is_older_release(std::optional<Instant> installed, Instant picked);

} // namespace korvel_content::packages::versions
