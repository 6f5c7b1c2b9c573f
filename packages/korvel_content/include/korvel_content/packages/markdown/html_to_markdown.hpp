#pragma once

// Project descriptions are shown by a markdown renderer only. This finds the
// raw HTML inside a markdown text (HTML blocks and inline tags, as CommonMark
// with tables reads them), converts each piece with `convert_html` and
// leaves every other byte as it was: a text without raw HTML comes back
// unchanged. A piece that fails to convert stays as written, with a warning.

#include <string>
#include <string_view>

namespace korvel_content::packages::markdown {

// Stands in for br tags while a piece passes through the converter, so that
// they come out as markdown line breaks (a space inside a table row).
inline constexpr std::string_view LINE_BREAK_PLACEHOLDER = "\xEE\x80\x80"; // U+E000

std::string html_to_markdown(std::string_view text);

} // namespace korvel_content::packages::markdown
