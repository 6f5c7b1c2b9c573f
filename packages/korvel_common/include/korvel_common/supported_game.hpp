#pragma once

// The one gate every path that creates, imports, installs, prepares or
// updates a cluster passes: Brindlecourt runs Minecraft 1.8.9 only, vanilla or
// with Forge.

#include "korvel_common/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_common {

// Mod loader of a cluster; the values are the codes stored in the database.
enum class GameLoader : std::uint8_t {
    Vanilla = 0,
    Forge = 1,
    NeoForge = 2,
    Quilt = 3,
    Fabric = 4,
    Ornithe = 5,
};

// The loader for a stored code; none for a code above 5.
std::optional<GameLoader> game_loader_from_code(std::int64_t code);
// The diagnostic name of the variant ("NeoForge").
std::string_view game_loader_name(GameLoader loader);

// The refusal of ensure_supported_game: what was requested, unchanged.
class UnsupportedGame final : public Error {
public:
    UnsupportedGame(std::string version, GameLoader loader) : m_version(std::move(version)), m_loader(loader) {}

    std::string const& version() const { return m_version; }
    GameLoader loader() const { return m_loader; }

    std::string display() const override;
    std::string debug() const override;

private:
    std::string m_version;
    GameLoader m_loader;
};

// Succeeds exactly for the bytes "1.8.9" with Vanilla or Forge.
std::expected<void, UnsupportedGame> ensure_supported_game(std::string_view version, GameLoader loader);

} // namespace korvel_common
