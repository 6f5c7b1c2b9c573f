#include "korvel_content/packages/provider/curseforge/description.hpp"

#include "korvel_content/packages/markdown/html_converter.hpp"
#include "korvel_content/packages/markdown/html_to_markdown.hpp"
#include "korvel_content/packages/provider/links.hpp"

#include <korvel_common/text.hpp>

namespace korvel_content::packages::provider::curseforge {

namespace {

// Only inline link and image targets written right after "]" are rewritten;
// the text inserted is not scanned again.
std::string absolute_site_links(std::string_view markdown)
{
    constexpr std::string_view relative = "](/";
    std::string out;
    out.reserve(markdown.size());
    std::size_t cursor = 0;
    while (true) {
        auto at = markdown.find(relative, cursor);
        if (at == std::string_view::npos)
            break;
        out += markdown.substr(cursor, at - cursor);
        out += "](";
        out += CURSEFORGE_SITE_URL;
        cursor = at + relative.size();
    }
    out += markdown.substr(cursor);
    return out;
}

} // namespace

std::optional<std::string> description_body(std::string_view html)
{
    auto converted = markdown::convert_html(html);
    if (!converted)
        return std::nullopt;
    auto trimmed = korvel_common::text::trim(*converted);
    if (trimmed.empty())
        return std::nullopt;
    return markdown::html_to_markdown(absolute_site_links(trimmed));
}

ProjectBody fallback_body(PackageProject const& project)
{
    if (auto page = project_page_url(project))
        return {ProjectBody::Url {std::move(*page)}};
    return {ProjectBody::Markdown {}};
}

} // namespace korvel_content::packages::provider::curseforge
