#include "korvel_content/packages/provider/curseforge/description.hpp"

#include <gtest/gtest.h>

namespace korvel_content::packages::provider::curseforge {
namespace {

std::string deeply_nested(std::size_t depth)
{
    std::string html;
    for (std::size_t i = 0; i < depth; ++i)
        html += "<div>";
    return html + "x";
}

TEST(CurseForgeDescription, HtmlBecomesMarkdownWithSiteRelativeTargetsMadeAbsolute)
{
    auto html = std::string(R"(<h2>About</h2>
<p>A <strong>fast</strong> mod. <a href="/linkout?remoteUrl=https%253a%252f%252fexample.org">Wiki</a></p>
<p><img src="/images/logo.png" alt="logo"></p>
<ul><li>Works on 1.8.9</li><li>See <a href="https://github.com/x/y">source</a></li></ul>
<iframe src="https://www.youtube.com/embed/abc"></iframe><script>track()</script>)");

    EXPECT_EQ(description_body(html),
              "## About\n\n"
              "A **fast** mod. [Wiki](https://www.curseforge.com/linkout?remoteUrl=https%253a%252f%252fexample.org)\n\n"
              "![logo](https://www.curseforge.com/images/logo.png)\n\n"
              "- Works on 1.8.9\n"
              "- See [source](https://github.com/x/y)");
}

TEST(CurseForgeDescription, DescriptionsThatConvertToNothingGiveNoBody)
{
    struct Case {
        char const* name;
        std::string html;
    };
    Case const cases[] = {
        {"empty", ""},
        {"only white space", " \n\t\xC2\xA0 "},
        {"only markup converting to nothing", "<p> </p><script>x()</script><div><br></div>"},
        {"nested past the converter's limit", deeply_nested(300)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(description_body(c.html), std::nullopt);
    }
}

TEST(CurseForgeDescription, FallbackIsTheWebsiteLinkElseEmptyMarkdown)
{
    PackageProject with_site;
    with_site.provider = ProviderKind::CurseForge;
    with_site.links = {{"Source", "https://src"}, {"Website", "https://www.curseforge.com/minecraft/mc-mods/x"}};
    EXPECT_EQ(fallback_body(with_site), ProjectBody {ProjectBody::Url {"https://www.curseforge.com/minecraft/mc-mods/x"}});

    PackageProject without_site;
    without_site.provider = ProviderKind::CurseForge;
    EXPECT_EQ(fallback_body(without_site), ProjectBody {ProjectBody::Markdown {""}});
}

} // namespace
} // namespace korvel_content::packages::provider::curseforge
