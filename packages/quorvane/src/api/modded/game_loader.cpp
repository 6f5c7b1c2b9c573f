#include "quorvane/api/modded/game_loader.hpp"

#include <array>

namespace quorvane::api::modded {

namespace {

constexpr std::array<std::string_view, 6> SPELLINGS = {"minecraft", "Forge", "NeoForge", "Quilt", "Fabric", "Ornithe"};
constexpr std::array<std::string_view, 6> DISPLAY = {"Vanilla", "Forge", "NeoForge", "Quilt", "Fabric", "Fabric"};
constexpr std::array<std::string_view, 6> DEBUG = {"Vanilla", "Forge", "NeoForge", "Quilt", "Fabric", "Ornithe"};
constexpr std::array<std::string_view, 6> KEYS = {"minecraft", "forge", "neo", "quilt", "fabric", "ornithe"};

std::size_t index_of(GameLoader loader) { return static_cast<std::size_t>(loader); }

// Full lower-casing for the scripts loader names are written in; other
// characters stay and then match nothing.
std::string lower_without_separators(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c == '_' || c == '.' || c == ' ')
            continue;
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

} // namespace

std::string_view display_name(GameLoader loader) { return DISPLAY.at(index_of(loader)); }
std::string_view debug_name(GameLoader loader) { return DEBUG.at(index_of(loader)); }
std::string_view json_spelling(GameLoader loader) { return SPELLINGS.at(index_of(loader)); }
std::string_view metadata_key(GameLoader loader) { return KEYS.at(index_of(loader)); }

std::expected<GameLoader, std::string> game_loader_from_str(std::string_view text)
{
    struct Accepted {
        std::string_view text;
        GameLoader loader;
    };
    static constexpr Accepted ACCEPTED[] = {
        {"vanilla", GameLoader::Vanilla}, {"minecraft", GameLoader::Vanilla},  {"forge", GameLoader::Forge},
        {"neo", GameLoader::NeoForge},    {"neoforge", GameLoader::NeoForge},  {"quilt", GameLoader::Quilt},
        {"quiltloader", GameLoader::Quilt}, {"fabric", GameLoader::Fabric}, {"fabricloader", GameLoader::Fabric},
        {"ornithe", GameLoader::Ornithe},
    };
    auto key = lower_without_separators(text);
    for (auto const& accepted : ACCEPTED) {
        if (accepted.text == key)
            return accepted.loader;
    }
    return std::unexpected(fmt::format("'{}' is not a valid game loader", text));
}

std::optional<GameLoader> game_loader_from_number(std::int64_t number)
{
    if (number < 0 || number > 5)
        return std::nullopt;
    return static_cast<GameLoader>(number);
}

GameLoader read_game_loader(json::Value const& value)
{
    return static_cast<GameLoader>(value.enumeration(SPELLINGS, "GameLoader"));
}

std::vector<GameLoader> read_game_loader_list(json::Value const& value)
{
    return value.list<GameLoader>(read_game_loader);
}

json::Decoded<GameLoader> decode_game_loader(std::string_view bytes)
{
    return json::decode<GameLoader>(bytes, [](json::Value const& root) { return read_game_loader(root); });
}

json::Decoded<std::vector<GameLoader>> decode_game_loader_list(std::string_view bytes)
{
    return json::decode<std::vector<GameLoader>>(bytes,
                                                 [](json::Value const& root) { return read_game_loader_list(root); });
}

std::string encode_game_loader(GameLoader loader) { return json::dump(json_spelling(loader)); }

std::string encode_game_loader_list(std::vector<GameLoader> const& loaders)
{
    auto list = nlohmann::ordered_json::array();
    for (auto loader : loaders)
        list.push_back(json_spelling(loader));
    return json::dump(list);
}

} // namespace quorvane::api::modded
