#pragma once

// The long description of a CurseForge project arrives as HTML. It is turned
// into markdown, its site-relative link targets are made absolute on the
// CurseForge web site, and whatever raw HTML is left goes through
// `html_to_markdown`.

#include "korvel_content/packages/provider/project.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvel_content::packages::provider::curseforge {

// The base address of the CurseForge web site; "](/" targets are put below it.
inline constexpr std::string_view CURSEFORGE_SITE_URL = "https://www.curseforge.com/";

// The markdown body of a fetched description; nothing when it does not
// convert or converts to nothing but white space.
std::optional<std::string> description_body(std::string_view html);

// The body a project gets when its description cannot be had: its web page,
// else an empty markdown text.
ProjectBody fallback_body(PackageProject const& project);

} // namespace korvel_content::packages::provider::curseforge
