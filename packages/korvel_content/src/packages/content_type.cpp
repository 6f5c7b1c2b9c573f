#include "korvel_content/packages/content_type.hpp"

namespace korvel_content::packages {

std::string_view as_str(ContentType type)
{
    switch (type) {
    case ContentType::Mod:
        return "mod";
    case ContentType::ResourcePack:
        return "resourcepack";
    case ContentType::Shader:
        return "shader";
    case ContentType::DataPack:
        return "datapack";
    case ContentType::World:
        return "world";
    case ContentType::Modpack:
        return "modpack";
    }
    return "mod";
}

} // namespace korvel_content::packages
