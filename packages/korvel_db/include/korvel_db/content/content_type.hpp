#pragma once

// The words of the content types: the folder word each type is stored under
// in the package store, and the words accepted when a folder or type name is
// turned back into a type.

#include "korvel_db/codes.hpp"

#include <optional>
#include <string_view>

namespace korvel_db::content {

// "mods", "resourcepacks", "shaderpacks", "datapacks", "worlds", "modpacks".
std::string_view folder_word(ContentType type);

// Lower-cases the word (ASCII) and accepts the folder words, their singular
// forms, "shader" and "shaders" for shader packs and "saves" for worlds; any
// other word is no content type.
std::optional<ContentType> content_type_from_word(std::string_view word);

} // namespace korvel_db::content
