#pragma once

// The loader kinds, with their stored numbers, JSON spellings, display texts
// and metadata keys.

#include "quorvane/json/strict_reader.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::api::modded {

// The numbers are what database columns hold; 6 and above are invalid.
enum class GameLoader : std::uint8_t { Vanilla = 0, Forge = 1, NeoForge = 2, Quilt = 3, Fabric = 4, Ornithe = 5 };

inline constexpr GameLoader ALL_GAME_LOADERS[] = {GameLoader::Vanilla, GameLoader::Forge,  GameLoader::NeoForge,
                                                  GameLoader::Quilt,   GameLoader::Fabric, GameLoader::Ornithe};

// The name people see; Ornithe shows as "Fabric".
std::string_view display_name(GameLoader loader);
// The enumerator's name, for diagnostics and log fields.
std::string_view debug_name(GameLoader loader);
// The spelling inside JSON documents ("minecraft" for Vanilla, else the enumerator's name).
std::string_view json_spelling(GameLoader loader);
// The word that names the loader in the metadata bundle and in mirror addresses.
std::string_view metadata_key(GameLoader loader);

// Loader names in free text: case, "_", "." and spaces do not matter. The
// error is "'{}' is not a valid game loader" with the text as given.
std::expected<GameLoader, std::string> game_loader_from_str(std::string_view text);
std::optional<GameLoader> game_loader_from_number(std::int64_t number);

GameLoader read_game_loader(json::Value const& value);
std::vector<GameLoader> read_game_loader_list(json::Value const& value);
json::Decoded<GameLoader> decode_game_loader(std::string_view bytes);
json::Decoded<std::vector<GameLoader>> decode_game_loader_list(std::string_view bytes);
std::string encode_game_loader(GameLoader loader);
std::string encode_game_loader_list(std::vector<GameLoader> const& loaders);

} // namespace quorvane::api::modded

template<>
struct fmt::formatter<quorvane::api::modded::GameLoader> : fmt::formatter<std::string_view> {
    template<typename Context>
    auto format(quorvane::api::modded::GameLoader loader, Context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(quorvane::api::modded::display_name(loader), ctx);
    }
};
