#include "korvel_db/content/package_version.hpp"

namespace korvel_db::content {

std::string_view loader_name(GameLoader loader)
{
    switch (loader) {
    case GameLoader::Vanilla: return "minecraft";
    case GameLoader::Forge: return "Forge";
    case GameLoader::NeoForge: return "NeoForge";
    case GameLoader::Quilt: return "Quilt";
    case GameLoader::Fabric: return "Fabric";
    case GameLoader::Ornithe: return "Ornithe";
    }
    return "minecraft";
}

std::optional<GameLoader> loader_from_name(std::string_view name)
{
    for (auto loader : {GameLoader::Vanilla, GameLoader::Forge, GameLoader::NeoForge, GameLoader::Quilt,
                        GameLoader::Fabric, GameLoader::Ornithe}) {
        if (loader_name(loader) == name)
            return loader;
    }
    return std::nullopt;
}

} // namespace korvel_db::content
