#include "korvel_content/packages/markdown/html_converter.hpp"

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

TEST(HtmlConverter, DescriptionsBecomeMarkdown)
{
    struct Case {
        char const* name;
        std::string html;
        std::string expected;
    };
    Case const cases[] = {
        // Headings and paragraphs.
        {"headings", "<h1>Title</h1><h3>Sub \n title</h3><p>Text</p>", "# Title\n\n### Sub title\n\nText"},
        {"empty heading dropped", "<h2> </h2><p>x</p>", "x"},
        {"heading ending in a hash", "<h2>C#</h2>", "## C\\#"},
        {"text around blocks becomes paragraphs", "lead<div>middle</div>tail", "lead\n\nmiddle\n\ntail"},
        {"white space collapses", "<p>  a \n\t b  </p>", "a b"},
        {"line breaks inside a paragraph", "<p>a<br>b<br/></p>", "a  \nb"},
        {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"},
        // Links and images.
        {"link with title and space", R"(<p>See <a href="https://x.org/a b" title="The &quot;site&quot;">the site</a>.</p>)",
         R"(See [the site](https://x.org/a%20b "The \"site\"").)"},
        {"link parentheses escaped", "<a href=\"https://w/x_(y)\">w</a>", "[w](https://w/x_\\(y\\))"},
        {"link without address keeps its text", "<a name=\"top\">Top</a>", "Top"},
        {"link without text dropped", "a<a href=\"https://x\"></a>b", "ab"},
        {"spaces stay outside link", "a<a href=\"u\"> b </a>c", "a [b](u) c"},
        {"image inside link", R"(<a href="/linkout?remoteUrl=x"><img src="/img.png" alt="logo"></a>)", "[![logo](/img.png)](/linkout?remoteUrl=x)"},
        {"image without source shows its alt text", R"(<img alt="a_b">)", "a\\_b"},
        // Emphasis.
        {"emphasis and strikethrough", "<p>a <b>bold</b> and <i> it </i>, <strong><em>both</em></strong> <del>gone</del></p>",
         "a **bold** and *it* , ***both*** ~~gone~~"},
        {"nested same emphasis once", "<b>x <strong>y</strong></b>", "**x y**"},
        {"empty emphasis dropped", "a<b> </b>b", "a b"},
        {"break at end of bold goes after it", "<b>x<br></b>y", "**x**  \ny"},
        {"inline code with backtick", "<p>Use <code>a`b</code> or <kbd> F3 </kbd></p>", "Use ``a`b`` or `F3`"},
        // Lists.
        {"nested and ordered lists", R"(<ul><li>one</li><li>two<ul><li>nested</li></ul></li></ul><ol start="3"><li>c</li><li>d</li></ol>)",
         "- one\n- two\n  - nested\n\n3. c\n4. d"},
        {"list item with paragraphs", "<ol><li><p>a</p><p>b</p></li></ol>", "1. a\n\n   b"},
        {"list written beside its items nests", "<ul><li>a</li><ul><li>b</li></ul></ul>", "- a\n  - b"},
        {"empty list item", "<ul><li></li><li>x</li></ul>", "-\n- x"},
        {"ordered list not starting at one stays apart", R"(<ul><li>a<ol start="2"><li>b</li></ol></li></ul>)", "- a\n\n  2. b"},
        // Quotes, code blocks and tables.
        {"quote with code and a fenced block",
         R"(<div><blockquote><p>Quote <code>x</code></p><p>Two</p></blockquote><pre><code class="language-java">int x = 1;
</code></pre></div>)",
         "> Quote `x`\n>\n> Two\n\n```java\nint x = 1;\n```"},
        {"code block fence longer than its backticks", "<pre>a ``` b</pre>", "````\na ``` b\n````"},
        {"table with header, escaped pipe and padded row", "<table><tr><th>A</th><th>B|C</th></tr><tr><td>1<br>2</td></tr></table>",
         "| A | B\\|C |\n| --- | --- |\n| 1 2 |  |"},
        // Dropped content.
        {"script and style dropped", "<p>Hi</p><script>alert('x')</script><style>p{color:red}</style><iframe src=\"https://v\"></iframe>", "Hi"},
        {"comment dropped", "a<!-- hidden -->b", "ab"},
        {"empty fragment", "", ""},
        {"only white space", " \n\t", ""},
        // Text that would read as markdown.
        {"inline markdown characters escaped", "<p>*not* _em_ [x] &lt;b&gt; a\\b `c`</p>", "\\*not\\* \\_em\\_ \\[x\\] \\<b> a\\\\b \\`c\\`"},
        {"ampersand escaped only before a name", "Tom &amp; Jerry &amp;copy; &amp;#38;", "Tom & Jerry \\&copy; \\&#38;"},
        {"line starts escaped", "<p># not a heading</p><p>1. not a list</p><p>- not a bullet</p><p>&gt; not a quote</p><p>2024 was</p>",
         "\\# not a heading\n\n1\\. not a list\n\n\\- not a bullet\n\n\\> not a quote\n\n2024 was"},
        {"line start after a break escaped", "a<br>+ b", "a  \n\\+ b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto converted = convert_html(c.html);
        ASSERT_TRUE(converted.has_value()) << converted.error().display();
        EXPECT_EQ(*converted, c.expected);
    }
}

TEST(HtmlConverter, NestingPastTheLimitIsRefused)
{
    auto within = convert_html(repeated("<div>", MAX_HTML_DEPTH - 2) + "deep");
    ASSERT_TRUE(within.has_value());
    EXPECT_EQ(*within, "deep");

    auto past = convert_html(repeated("<span>", MAX_HTML_DEPTH + 1) + "deep");
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error().kind(), HtmlConversionError::Kind::TooDeep);
    EXPECT_EQ(past.error().display(), "html elements are nested deeper than 256 levels");
}

} // namespace
} // namespace korvel_content::packages::markdown
