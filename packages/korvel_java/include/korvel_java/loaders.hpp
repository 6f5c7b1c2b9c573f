#pragma once

// Telling a mod loader from what lies on disk: a vote over classified mod
// archives, and the loader component ids of Prism-family instances.

#include <korvel_common/supported_game.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvel_java::loaders {

using korvel_common::GameLoader;

// Codes 1 Forge, 2 NeoForge, 3 Quilt, 4 Fabric; others are ignored. The Forge
// family wins only with strictly more votes; one NeoForge or Quilt code makes
// that family's pick.
std::optional<GameLoader> dominant_loader(std::span<std::uint8_t const> codes);

// Exact, case-sensitive match of the four loader component ids.
std::optional<GameLoader> loader_for_component(std::string_view id);

} // namespace korvel_java::loaders
