#include "korvel_db/content/content_type.hpp"

#include <string>

namespace korvel_db::content {

std::string_view folder_word(ContentType type)
{
    switch (type) {
    case ContentType::Mod: return "mods";
    case ContentType::ResourcePack: return "resourcepacks";
    case ContentType::Shader: return "shaderpacks";
    case ContentType::DataPack: return "datapacks";
    case ContentType::World: return "worlds";
    case ContentType::Modpack: return "modpacks";
    }
    return "mods";
}

std::optional<ContentType> content_type_from_word(std::string_view word)
{
    std::string lower(word);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    struct Word {
        std::string_view text;
        ContentType type;
    };
    static constexpr Word WORDS[] = {
        {"mod", ContentType::Mod},
        {"mods", ContentType::Mod},
        {"resourcepack", ContentType::ResourcePack},
        {"resourcepacks", ContentType::ResourcePack},
        {"shader", ContentType::Shader},
        {"shaders", ContentType::Shader},
        {"shaderpack", ContentType::Shader},
        {"shaderpacks", ContentType::Shader},
        {"datapack", ContentType::DataPack},
        {"datapacks", ContentType::DataPack},
        {"world", ContentType::World},
        {"worlds", ContentType::World},
        {"saves", ContentType::World},
        {"modpack", ContentType::Modpack},
        {"modpacks", ContentType::Modpack},
    };
    for (auto const& entry : WORDS) {
        if (entry.text == lower)
            return entry.type;
    }
    return std::nullopt;
}

} // namespace korvel_db::content
