#include "korvel_content/packages/provider/links.hpp"

#include <gtest/gtest.h>

namespace korvel_content::packages::provider {
namespace {

PackageProject modrinth_project(ContentType type, std::string slug)
{
    PackageProject project;
    project.provider = ProviderKind::Modrinth;
    project.content_type = type;
    project.slug = std::move(slug);
    return project;
}

PackageProject curseforge_project(std::vector<ProjectLink> links)
{
    PackageProject project;
    project.provider = ProviderKind::CurseForge;
    project.slug = "ignored-slug";
    project.links = std::move(links);
    return project;
}

TEST(ProjectPageUrl, ComesFromTheProvidersOwnRule)
{
    struct Case {
        char const* name;
        PackageProject project;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        // Modrinth: one page segment per content type, slug unchanged.
        {"modrinth mod", modrinth_project(ContentType::Mod, "sodium"), "https://modrinth.com/mod/sodium"},
        {"modrinth resourcepack", modrinth_project(ContentType::ResourcePack, "faithful"), "https://modrinth.com/resourcepack/faithful"},
        {"modrinth shader", modrinth_project(ContentType::Shader, "bsl"), "https://modrinth.com/shader/bsl"},
        {"modrinth datapack", modrinth_project(ContentType::DataPack, "d"), "https://modrinth.com/datapack/d"},
        {"modrinth world", modrinth_project(ContentType::World, "w"), "https://modrinth.com/world/w"},
        {"modrinth modpack", modrinth_project(ContentType::Modpack, "p"), "https://modrinth.com/modpack/p"},
        {"modrinth slug not escaped", modrinth_project(ContentType::Mod, "a b?c"), "https://modrinth.com/mod/a b?c"},
        {"modrinth empty slug", modrinth_project(ContentType::Mod, ""), "https://modrinth.com/mod/"},
        // CurseForge: the first link labelled exactly "Website".
        {"curseforge website after others",
         curseforge_project({{"Issues", "https://i"}, {"website", "https://lower"}, {"Website", "https://site"}}),
         "https://site"},
        {"curseforge label compares with case",
         curseforge_project({{"Issues", "https://i"}, {"website", "https://lower"}}), std::nullopt},
        {"curseforge first website wins",
         curseforge_project({{"Website", "https://first"}, {"Website", "https://second"}}), "https://first"},
        {"curseforge without links", curseforge_project({}), std::nullopt},
        // Local projects have no page, whatever they carry.
        {"local", [] {
             auto project = curseforge_project({{"Website", "https://site"}});
             project.provider = ProviderKind::Local;
             return project;
         }(),
         std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(project_page_url(c.project), c.expected);
    }
}

TEST(ManualDownloadUrl, IsThePageWithoutTrailingSlashesThenDownloadAndTheFileId)
{
    struct Case {
        char const* name;
        PackageProject project;
        std::string_view file_id;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        {"plain page", curseforge_project({{"Website", "https://www.curseforge.com/minecraft/mc-mods/jei"}}), "4712866",
         "https://www.curseforge.com/minecraft/mc-mods/jei/download/4712866"},
        {"one trailing slash", curseforge_project({{"Website", "https://cf/p/"}}), "7", "https://cf/p/download/7"},
        {"two trailing slashes give one", curseforge_project({{"Website", "https://cf/p//"}}), "7", "https://cf/p/download/7"},
        {"page of only slashes", curseforge_project({{"Website", "//"}}), "7", "/download/7"},
        {"modrinth page", modrinth_project(ContentType::Mod, "sodium"), "abc", "https://modrinth.com/mod/sodium/download/abc"},
        {"no page", curseforge_project({{"Source", "https://src"}}), "7", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manual_download_url(c.project, c.file_id), c.expected);
    }
}

} // namespace
} // namespace korvel_content::packages::provider
