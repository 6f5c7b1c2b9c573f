#include "korvel_content/packages/provider/links.hpp"

#include <algorithm>

namespace korvel_content::packages::provider {

std::optional<std::string> project_page_url(PackageProject const& project)
{
    switch (project.provider) {
    case ProviderKind::Modrinth: {
        std::string address(MODRINTH_SITE_URL);
        address += as_str(project.content_type);
        address += '/';
        address += project.slug;
        return address;
    }
    case ProviderKind::CurseForge: {
        auto website = std::ranges::find(project.links, std::string_view("Website"), &ProjectLink::label);
        if (website == project.links.end())
            return std::nullopt;
        return website->url;
    }
    case ProviderKind::Local:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> manual_download_url(PackageProject const& project, std::string_view file_id)
{
    auto page = project_page_url(project);
    if (!page)
        return std::nullopt;
    while (page->ends_with('/'))
        page->pop_back();
    *page += "/download/";
    *page += file_id;
    return page;
}

} // namespace korvel_content::packages::provider
