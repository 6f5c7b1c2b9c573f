#include "korvel_content/packages/markdown/html_to_markdown.hpp"

#include <korvel_testing/log_capture.hpp>

#include <gtest/gtest.h>

namespace korvel_content::packages::markdown {
namespace {

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(HtmlToMarkdown, TextWithoutRawHtmlComesBackByteForByte)
{
    std::string const texts[] = {
        "",
        "# Title\n\nSome *text* with a [link](https://example.org) and `<b>inline code</b>`.\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\n",
        "```\n<div>fenced</div>\n```\n\n    <p>indented code</p>\n",
        "a < b and c > d, 1 <2\r\nno tag <-here\n",
        "<https://autolink.example>\n",
    };
    for (auto const& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(html_to_markdown(text), text);
    }
}

TEST(HtmlToMarkdown, EachHtmlPieceIsReplacedByItsMarkdown)
{
    std::string const placeholder_span = "<div>a\xEE\x80\x80" "b</div>\n";
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    Case const cases[] = {
        // Inline pieces.
        {"br in a paragraph is a hard break", "a<br>b", "a  \nb"},
        {"br forms protected alike", "a<BR/>b<br  class=\"x\" />c<br\t>d", "a  \nb  \nc  \nd"},
        {"br with several slashes in a block", "<div>a<br//>b</div>\n", "\n\na  \nb\n\n"},
        {"closing br is no break", "a</br>b", "ab"},
        {"br in a table cell is a space", "| a | b |\n|---|---|\n| c<br>d | e |\n", "| a | b |\n|---|---|\n| c d | e |\n"},
        {"tags around a word convert apart", "a <b>word</b> c", "a word c"},
        {"touching tags form one piece", "x <b><i>y</i></b>", "x y"},
        {"tag split over lines is one piece", "text <a\n  href=\"x\">y</a>", "text y"},
        {"inline image", "See <img src=\"https://i/x.png\" alt=\"shot\"> here", "See ![shot](https://i/x.png) here"},
        // HTML blocks.
        {"multi-line block becomes one piece", "before\n\n<div>\n<p>x</p>\n</div>\n\nafter\n", "before\n\n\n\nx\n\n\nafter\n"},
        {"indented block line stays in the piece", "<div>\n  <p>x</p>\n</div>\n", "\n\nx\n\n"},
        {"block with CRLF line ends", "<div>\r\n<p>x</p>\r\n</div>\r\n\r\nafter", "\n\nx\n\n\r\nafter"},
        {"block converting to nothing", "x\n\n<div></div>\n\ny", "x\n\n\n\n\ny"},
        {"block markup becomes markdown", "<h2>Features</h2>\n<ul><li>fast</li></ul>\n", "\n\n## Features\n\n- fast\n\n"},
        {"script in a block does not survive", "<script>alert(1)</script>\ntext", "\n\ntext"},
        {"block tags the parser misses still open a block", "<H3 class=\"t\">A</H3>\n<thead>\n\nB <h4>C</h4>", "\n\n### A\n\n\nB C"},
        {"rest after a lone < is kept", "<div>a<br>b <\n", "\n\na  \nb \\<\n\n"},
        {"placeholder already in a piece is a break", placeholder_span, "\n\na  \nb\n\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(html_to_markdown(c.text), c.expected);
    }
}

TEST(HtmlToMarkdown, PieceThatFailsToConvertStaysAsWrittenAndTheOthersConvert)
{
    korvel_testing::LogCapture log("warn");
    auto deep = repeated("<div>", 300) + "\n";
    auto text = "x <span>ok</span><br>y\n\n" + deep;

    EXPECT_EQ(html_to_markdown(text), "x ok  \ny\n\n" + deep);
    EXPECT_TRUE(log.contains(
        "failed to convert an html block to markdown, keeping it as-is: html elements are nested deeper than 256 levels"));
}

} // namespace
} // namespace korvel_content::packages::markdown
