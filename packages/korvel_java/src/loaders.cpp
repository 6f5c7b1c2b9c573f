#include "korvel_java/loaders.hpp"

#include <algorithm>

namespace korvel_java::loaders {

std::optional<GameLoader> dominant_loader(std::span<std::uint8_t const> codes)
{
    std::size_t forge_family = 0;
    std::size_t fabric_family = 0;
    for (auto const code : codes) {
        if (code == 1 || code == 2)
            ++forge_family;
        else if (code == 3 || code == 4)
            ++fabric_family;
    }
    if (forge_family == 0 && fabric_family == 0)
        return std::nullopt;
    if (forge_family > fabric_family)
        return std::ranges::find(codes, std::uint8_t{2}) != codes.end() ? GameLoader::NeoForge : GameLoader::Forge;
    return std::ranges::find(codes, std::uint8_t{3}) != codes.end() ? GameLoader::Quilt : GameLoader::Fabric;
}

std::optional<GameLoader> loader_for_component(std::string_view id)
{
    switch (id.size()) {
    case 13:
        if (id == "net.neoforged")
            return GameLoader::NeoForge;
        break;
    case 18:
        if (id == "net.minecraftforge")
            return GameLoader::Forge;
        break;
    case 24:
        if (id == "org.quiltmc.quilt-loader")
            return GameLoader::Quilt;
        break;
    case 26:
        if (id == "net.fabricmc.fabric-loader")
            return GameLoader::Fabric;
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace korvel_java::loaders
