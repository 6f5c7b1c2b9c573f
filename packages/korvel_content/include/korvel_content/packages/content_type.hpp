#pragma once

// What a package is. The numbers are stored in the database; the names are
// the ones Modrinth requests and project pages use.

#include <cstdint>
#include <string_view>

namespace korvel_content::packages {

enum class ContentType : std::uint8_t { Mod = 0, ResourcePack = 1, Shader = 2, DataPack = 3, World = 4, Modpack = 5 };

// "mod", "resourcepack", "shader", "datapack", "world", "modpack".
std::string_view as_str(ContentType type);

} // namespace korvel_content::packages
