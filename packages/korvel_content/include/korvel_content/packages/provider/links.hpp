#pragma once

// Web addresses of provider projects: the project's page, and the page from
// which a user downloads a file the launcher may not fetch itself.

#include "korvel_content/packages/provider/project.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvel_content::packages::provider {

// The base address of the Modrinth web site; project pages sit below it.
inline constexpr std::string_view MODRINTH_SITE_URL = "https://modrinth.com/";

// Modrinth: the site address, the content type's name, "/" and the slug as it
// is (not escaped). CurseForge: the first link labelled exactly "Website".
// Local, or a CurseForge project without that link: nothing.
std::optional<std::string> project_page_url(PackageProject const& project);

// The project's page without its trailing "/"s, then "/download/" and the
// file id; nothing when the project has no page.
std::optional<std::string> manual_download_url(PackageProject const& project, std::string_view file_id);

} // namespace korvel_content::packages::provider
