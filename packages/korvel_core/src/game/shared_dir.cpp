#include "korvel_core/game/shared_dir.hpp"

namespace korvel_core::game::shared_dir {

void add_path_under_folder(NameSet& names, std::string_view path, std::string_view folder)
{
    if (path.size() <= folder.size() || !path.starts_with(folder) || path[folder.size()] != '/')
        return;
    names.emplace(path.substr(folder.size() + 1));
}

} // namespace korvel_core::game::shared_dir
