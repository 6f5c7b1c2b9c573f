#pragma once

// Turns an HTML fragment into markdown. The fragment is parsed by the HTML5
// rules (as the content of a body element); scripts, styles and embedded
// objects are dropped, and text is escaped so that it shows as written.
// Output style: ATX headings, "-" bullets, "**strong**", "*emphasis*",
// "~~struck~~", inline links and images, fenced code blocks, pipe tables;
// blocks are separated by one blank line and nothing trails the last one.

#include <korvel_common/error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvel_content::packages::markdown {

// The deepest element nesting the converter follows. A deeper fragment is
// refused instead of risking the stack; real descriptions nest a few dozen.
inline constexpr std::size_t MAX_HTML_DEPTH = 256;

class HtmlConversionError final : public korvel_common::Error {
public:
    enum class Kind : std::uint8_t {
        // The HTML parser gave back no document.
        ParserFailed,
        // Elements nest deeper than MAX_HTML_DEPTH.
        TooDeep,
    };

    static HtmlConversionError parser_failed() { return HtmlConversionError(Kind::ParserFailed); }
    static HtmlConversionError too_deep() { return HtmlConversionError(Kind::TooDeep); }

    Kind kind() const { return m_kind; }
    std::string display() const override;
    std::string debug() const override;

private:
    explicit HtmlConversionError(Kind kind) : m_kind(kind) {}
    Kind m_kind;
};

std::expected<std::string, HtmlConversionError> convert_html(std::string_view html);

} // namespace korvel_content::packages::markdown
