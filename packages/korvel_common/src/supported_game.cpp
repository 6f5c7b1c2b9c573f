#include "korvel_common/supported_game.hpp"

#include <fmt/format.h>

namespace korvel_common {

namespace {

// The name the refusal shows. Ornithe is a Fabric derivative and users know it
// by that name, so the message says "Fabric".
std::string_view message_name(GameLoader loader)
{
    switch (loader) {
    case GameLoader::Vanilla: return "Vanilla";
    case GameLoader::Forge: return "Forge";
    case GameLoader::NeoForge: return "NeoForge";
    case GameLoader::Quilt: return "Quilt";
    case GameLoader::Fabric: return "Fabric";
    case GameLoader::Ornithe: return "Fabric";
    }
    return "Vanilla";
}

} // namespace

std::optional<GameLoader> game_loader_from_code(std::int64_t code)
{
    if (code < 0 || code > 5)
        return std::nullopt;
    return static_cast<GameLoader>(code);
}

std::string_view game_loader_name(GameLoader loader)
{
    switch (loader) {
    case GameLoader::Vanilla: return "Vanilla";
    case GameLoader::Forge: return "Forge";
    case GameLoader::NeoForge: return "NeoForge";
    case GameLoader::Quilt: return "Quilt";
    case GameLoader::Fabric: return "Fabric";
    case GameLoader::Ornithe: return "Ornithe";
    }
    return "Vanilla";
}

std::string UnsupportedGame::display() const
{
    return fmt::format("Brindlecourt supports Minecraft 1.8.9 only (requested {}, loader {}). Import a compatible "
                       "vanilla or Forge 1.8.9 instance instead.",
                       m_version, message_name(m_loader));
}

std::string UnsupportedGame::debug() const
{
    return fmt::format("UnsupportedGame {{ version: {}, loader: {} }}", debug_quote(m_version), game_loader_name(m_loader));
}

std::expected<void, UnsupportedGame> ensure_supported_game(std::string_view version, GameLoader loader)
{
    if (version == "1.8.9" && (loader == GameLoader::Vanilla || loader == GameLoader::Forge))
        return {};
    return std::unexpected(UnsupportedGame(std::string(version), loader));
}

} // namespace korvel_common
