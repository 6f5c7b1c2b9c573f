#pragma once

// Where a package comes from. The numbers are what every `provider` column
// of the database holds; `Local` marks imported files that have no provider.

#include <cstdint>

namespace korvel_content::packages {

enum class ProviderKind : std::uint8_t { Modrinth = 0, CurseForge = 1, Local = 2 };

} // namespace korvel_content::packages
