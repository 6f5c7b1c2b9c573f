#include "korvel_content/packages/markdown/html_converter.hpp"

#include <fmt/format.h>

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <span>
#include <vector>

namespace korvel_content::packages::markdown {

std::string HtmlConversionError::display() const
{
    switch (m_kind) {
    case Kind::ParserFailed:
        return "the html parser produced no document";
    case Kind::TooDeep:
        return fmt::format("html elements are nested deeper than {} levels", MAX_HTML_DEPTH);
    }
    return "the html parser produced no document";
}

std::string HtmlConversionError::debug() const
{
    switch (m_kind) {
    case Kind::ParserFailed:
        return "HtmlConversionError::ParserFailed";
    case Kind::TooDeep:
        return fmt::format("HtmlConversionError::TooDeep {{ limit: {} }}", MAX_HTML_DEPTH);
    }
    return "HtmlConversionError::ParserFailed";
}

namespace {

bool is_html_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trim_html_space(std::string_view text)
{
    while (!text.empty() && is_html_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_html_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view attribute(GumboElement const& element, char const* name)
{
    GumboAttribute const* found = gumbo_get_attribute(&element.attributes, name);
    if (found == nullptr || found->value == nullptr)
        return {};
    return found->value;
}

std::size_t longest_run(std::string_view text, char c)
{
    std::size_t longest = 0;
    std::size_t current = 0;
    for (char x : text) {
        current = x == c ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

void replace_all(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Inline markdown of one paragraph, heading, cell or emphasised run. White
// space follows HTML's rule for normal text: each run shows as one space,
// none at the start, and a trailing run stays pending until content follows,
// so an enclosing element can place it outside its own markers.
class InlineText {
public:
    void text(std::string_view raw)
    {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (is_html_space(c)) {
                space();
                continue;
            }
            flush_space();
            switch (c) {
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '<':
                m_text += '\\';
                break;
            case '&':
                // Only where it could begin a character reference.
                if (i + 1 < raw.size() && (is_ascii_alpha(raw[i + 1]) || raw[i + 1] == '#'))
                    m_text += '\\';
                break;
            default:
                break;
            }
            m_text += c;
        }
    }

    void markup(std::string_view markdown)
    {
        if (markdown.empty())
            return;
        flush_space();
        m_text += markdown;
    }

    void space()
    {
        if (m_text.empty())
            m_leading_space = true;
        else if (!m_text.ends_with('\n'))
            m_pending_space = true;
    }

    // A break at the very start would show nothing in markdown.
    void hard_break()
    {
        if (m_text.empty())
            return;
        m_pending_space = false;
        m_text += "  \n";
    }

    bool leading_space() const { return m_leading_space; }
    bool trailing_space() const { return m_pending_space; }
    std::string const& str() const { return m_text; }

    std::string take()
    {
        std::string taken = std::move(m_text);
        m_text.clear();
        m_pending_space = false;
        m_leading_space = false;
        return taken;
    }

private:
    void flush_space()
    {
        if (m_pending_space)
            m_text += ' ';
        m_pending_space = false;
    }

    std::string m_text;
    bool m_pending_space = false;
    bool m_leading_space = false;
};

// Escapes what would turn the start of a line into block syntax: headings,
// block quotes, fences, bullets, thematic breaks, setext underlines and
// ordered-list numbers.
std::string escape_line_starts(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size() + 8);
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty()) {
            char first = line.front();
            char second = line.size() > 1 ? line[1] : ' ';
            if (first == '#' || first == '>' || first == '~') {
                escaped += '\\';
            } else if ((first == '-' || first == '+' || first == '=') && (second == ' ' || second == first)) {
                escaped += '\\';
            } else if (is_ascii_digit(first)) {
                std::size_t digits = 0;
                while (digits < line.size() && is_ascii_digit(line[digits]))
                    ++digits;
                if (digits <= 9 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')
                    && (digits + 1 == line.size() || line[digits + 1] == ' ')) {
                    escaped += line.substr(0, digits);
                    line.remove_prefix(digits);
                    escaped += '\\';
                }
            }
        }
        escaped += line;
        if (end == std::string_view::npos)
            break;
        escaped += '\n';
        start = end + 1;
    }
    return escaped;
}

// A block that may follow a paragraph inside a list item after a single line
// feed: a bullet list, or an ordered list starting at 1 (the only lists that
// may interrupt a paragraph).
enum class BlockKind : std::uint8_t { Paragraph, InterruptingList, Other };

class Blocks {
public:
    InlineText paragraph;

    void flush()
    {
        auto text = paragraph.take();
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
            text.pop_back();
        if (!text.empty())
            m_blocks.push_back({escape_line_starts(text), BlockKind::Paragraph});
    }

    void push(std::string text, BlockKind kind = BlockKind::Other)
    {
        flush();
        if (!text.empty())
            m_blocks.push_back({std::move(text), kind});
    }

    // Inside a list item a nested list follows its paragraph directly, so
    // that the item stays tight.
    std::string join(bool in_list_item)
    {
        flush();
        std::string joined;
        for (std::size_t i = 0; i < m_blocks.size(); ++i) {
            if (i > 0) {
                bool tight = in_list_item && m_blocks[i].kind == BlockKind::InterruptingList
                    && m_blocks[i - 1].kind == BlockKind::Paragraph;
                joined += tight ? "\n" : "\n\n";
            }
            joined += m_blocks[i].text;
        }
        return joined;
    }

private:
    struct Block {
        std::string text;
        BlockKind kind;
    };
    std::vector<Block> m_blocks;
};

enum class Category : std::uint8_t {
    Drop,
    Heading,
    Block,
    Break,
    Rule,
    Pre,
    List,
    ListItem,
    Quote,
    Table,
    Strong,
    Emphasis,
    Strike,
    Code,
    Link,
    Image,
    Inline,
};

Category category_of(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_WBR:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
        return Category::Drop;
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
        return Category::Heading;
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_MULTICOL:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return Category::Block;
    case GUMBO_TAG_BR:
        return Category::Break;
    case GUMBO_TAG_HR:
        return Category::Rule;
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
        return Category::Pre;
    case GUMBO_TAG_OL:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
        return Category::List;
    case GUMBO_TAG_LI:
        return Category::ListItem;
    case GUMBO_TAG_BLOCKQUOTE:
        return Category::Quote;
    case GUMBO_TAG_TABLE:
        return Category::Table;
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_B:
        return Category::Strong;
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I:
    case GUMBO_TAG_CITE:
        return Category::Emphasis;
    case GUMBO_TAG_S:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_STRIKE:
        return Category::Strike;
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_TT:
        return Category::Code;
    case GUMBO_TAG_A:
        return Category::Link;
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_IMAGE:
        return Category::Image;
    default:
        return Category::Inline;
    }
}

std::span<GumboNode* const> children_of(GumboNode const* node)
{
    GumboVector const& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                      : node->v.element.children;
    return {reinterpret_cast<GumboNode* const*>(children.data), children.length};
}

bool is_element(GumboNode const* node)
{
    return node->type == GUMBO_NODE_ELEMENT;
}

bool is_text(GumboNode const* node)
{
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

// A link or image address in the plain destination form: spaces encoded,
// the characters that would end or open the destination escaped, and the
// tabs and line breaks that URL parsing ignores removed.
std::string destination(std::string_view address)
{
    address = trim_html_space(address);
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        switch (c) {
        case '\t':
        case '\n':
        case '\r':
            break;
        case ' ':
            out += "%20";
            break;
        case '(':
        case ')':
        case '<':
        case '>':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
            else
                out += c;
            break;
        }
    }
    return out;
}

std::string title_part(GumboElement const& element)
{
    auto title = trim_html_space(attribute(element, "title"));
    if (title.empty())
        return {};
    std::string out = " \"";
    bool space = false;
    for (char c : title) {
        if (is_html_space(c)) {
            space = true;
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string collapse_spaces(std::string_view text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (is_html_space(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string single_line(std::string text)
{
    replace_all(text, "  \n", " ");
    std::ranges::replace(text, '\n', ' ');
    auto trimmed = trim_html_space(text);
    return std::string(trimmed);
}

std::string fenced_language(GumboNode const* pre)
{
    auto language_of = [](GumboElement const& element) -> std::string_view {
        auto classes = attribute(element, "class");
        std::size_t start = 0;
        while (start < classes.size()) {
            auto end = start;
            while (end < classes.size() && !is_html_space(classes[end]))
                ++end;
            auto word = classes.substr(start, end - start);
            for (std::string_view prefix : {"language-", "lang-"}) {
                if (word.starts_with(prefix) && word.size() > prefix.size()
                    && word.find('`') == std::string_view::npos)
                    return word.substr(prefix.size());
            }
            start = end + 1;
        }
        return {};
    };
    if (auto own = language_of(pre->v.element); !own.empty())
        return std::string(own);
    for (GumboNode const* child : children_of(pre)) {
        if (is_element(child) && child->v.element.tag == GUMBO_TAG_CODE)
            return std::string(language_of(child->v.element));
    }
    return {};
}

class Converter {
public:
    std::expected<std::string, HtmlConversionError> run(GumboNode const* root)
    {
        Blocks top;
        blocks(root, top, 0);
        if (m_too_deep)
            return std::unexpected(HtmlConversionError::too_deep());
        return top.join(false);
    }

private:
    // False (and the conversion fails) once the nesting passes the limit.
    bool enter(std::size_t depth)
    {
        if (depth > MAX_HTML_DEPTH)
            m_too_deep = true;
        return !m_too_deep;
    }

    void blocks(GumboNode const* parent, Blocks& out, std::size_t depth)
    {
        if (!enter(depth))
            return;
        for (GumboNode const* child : children_of(parent))
            block_node(child, out, depth);
    }

    void block_node(GumboNode const* node, Blocks& out, std::size_t depth)
    {
        if (is_text(node)) {
            out.paragraph.text(node->v.text.text);
            return;
        }
        if (!is_element(node))
            return;
        GumboElement const& element = node->v.element;
        switch (category_of(element.tag)) {
        case Category::Drop:
            return;
        case Category::Heading: {
            InlineText heading;
            inline_children(node, heading, {}, depth + 1);
            auto text = single_line(heading.take());
            // A trailing "#" would read as the heading's closing sequence.
            if (text.ends_with('#'))
                text.insert(text.size() - 1, 1, '\\');
            if (!text.empty()) {
                auto level = static_cast<std::size_t>(element.tag - GUMBO_TAG_H1) + 1;
                out.push(std::string(level, '#') + " " + text);
            } else {
                out.flush();
            }
            return;
        }
        case Category::Block:
            out.flush();
            blocks(node, out, depth + 1);
            out.flush();
            return;
        case Category::Break:
            out.paragraph.hard_break();
            return;
        case Category::Rule:
            out.push("---");
            return;
        case Category::Pre:
            out.push(fenced_code(node, depth + 1));
            return;
        case Category::List: {
            auto [text, kind] = list(node, depth + 1);
            out.push(std::move(text), kind);
            return;
        }
        case Category::ListItem: {
            Blocks item;
            blocks(node, item, depth + 1);
            out.push(list_item("- ", item.join(true)), BlockKind::InterruptingList);
            return;
        }
        case Category::Quote: {
            Blocks inner;
            blocks(node, inner, depth + 1);
            out.push(quote(inner.join(false)));
            return;
        }
        case Category::Table:
            out.push(table(node, depth + 1));
            return;
        case Category::Strong:
        case Category::Emphasis:
        case Category::Strike:
        case Category::Code:
        case Category::Link:
        case Category::Image:
        case Category::Inline:
            inline_node(node, out.paragraph, {}, depth);
            return;
        }
    }

    // What the inline run is already inside of: the same markers or a link
    // nested in itself would not render.
    struct Within {
        bool strong = false;
        bool emphasis = false;
        bool strike = false;
        bool link = false;
    };

    void inline_children(GumboNode const* parent, InlineText& out, Within within, std::size_t depth)
    {
        if (!enter(depth))
            return;
        for (GumboNode const* child : children_of(parent))
            inline_node(child, out, within, depth);
    }

    void inline_node(GumboNode const* node, InlineText& out, Within within, std::size_t depth)
    {
        if (is_text(node)) {
            out.text(node->v.text.text);
            return;
        }
        if (!is_element(node))
            return;
        GumboElement const& element = node->v.element;
        switch (category_of(element.tag)) {
        case Category::Drop:
            return;
        case Category::Break:
            out.hard_break();
            return;
        case Category::Strong:
            if (within.strong)
                break;
            within.strong = true;
            wrapped(node, out, within, "**", depth);
            return;
        case Category::Emphasis:
            if (within.emphasis)
                break;
            within.emphasis = true;
            wrapped(node, out, within, "*", depth);
            return;
        case Category::Strike:
            if (within.strike)
                break;
            within.strike = true;
            wrapped(node, out, within, "~~", depth);
            return;
        case Category::Code:
            code_span(node, out, depth);
            return;
        case Category::Link:
            if (within.link)
                break;
            link(node, out, within, depth);
            return;
        case Category::Image:
            image(element, out);
            return;
        case Category::Rule:
            out.space();
            return;
        case Category::Heading:
        case Category::Block:
        case Category::Pre:
        case Category::List:
        case Category::ListItem:
        case Category::Quote:
        case Category::Table:
            // A block inside an inline element keeps its words apart from its neighbours'.
            out.space();
            inline_children(node, out, within, depth + 1);
            out.space();
            return;
        case Category::Inline:
            break;
        }
        inline_children(node, out, within, depth + 1);
    }

    void wrapped(GumboNode const* node, InlineText& out, Within within, std::string_view marker, std::size_t depth)
    {
        InlineText inner;
        inline_children(node, inner, within, depth + 1);
        if (inner.leading_space())
            out.space();
        auto body = inner.str();
        // Markers around a trailing break would not close; the break goes after them.
        bool trailing_break = false;
        while (body.ends_with("  \n")) {
            body.resize(body.size() - 3);
            trailing_break = true;
        }
        if (!body.empty())
            out.markup(fmt::format("{}{}{}", marker, body, marker));
        if (trailing_break)
            out.hard_break();
        if (inner.trailing_space())
            out.space();
    }

    void link(GumboNode const* node, InlineText& out, Within within, std::size_t depth)
    {
        within.link = true;
        InlineText inner;
        inline_children(node, inner, within, depth + 1);
        if (inner.leading_space())
            out.space();
        auto href = trim_html_space(attribute(node->v.element, "href"));
        if (!inner.str().empty()) {
            if (href.empty())
                out.markup(inner.str());
            else
                out.markup(fmt::format("[{}]({}{})", inner.str(), destination(href), title_part(node->v.element)));
        }
        if (inner.trailing_space())
            out.space();
    }

    static void image(GumboElement const& element, InlineText& out)
    {
        InlineText alt;
        alt.text(attribute(element, "alt"));
        auto source = trim_html_space(attribute(element, "src"));
        if (source.empty()) {
            out.markup(alt.str());
            return;
        }
        out.markup(fmt::format("![{}]({}{})", alt.str(), destination(source), title_part(element)));
    }

    void code_span(GumboNode const* node, InlineText& out, std::size_t depth)
    {
        std::string raw;
        text_content(node, raw, depth + 1);
        if (!raw.empty() && is_html_space(raw.front()))
            out.space();
        auto content = collapse_spaces(raw);
        if (!content.empty()) {
            std::string fence(longest_run(content, '`') + 1, '`');
            bool pad = content.front() == '`' || content.back() == '`';
            out.markup(fmt::format("{}{}{}{}{}", fence, pad ? " " : "", content, pad ? " " : "", fence));
        }
        if (!raw.empty() && is_html_space(raw.back()))
            out.space();
    }

    std::string fenced_code(GumboNode const* node, std::size_t depth)
    {
        std::string content;
        text_content(node, content, depth);
        if (content.ends_with('\n'))
            content.pop_back();
        std::string fence(std::max<std::size_t>(3, longest_run(content, '`') + 1), '`');
        return fmt::format("{}{}\n{}{}{}", fence, fenced_language(node), content, content.empty() ? "" : "\n", fence);
    }

    // The text of an element as written, with line breaks for br elements.
    void text_content(GumboNode const* node, std::string& out, std::size_t depth)
    {
        if (!enter(depth))
            return;
        for (GumboNode const* child : children_of(node)) {
            if (is_text(child)) {
                out += child->v.text.text;
            } else if (is_element(child)) {
                auto category = category_of(child->v.element.tag);
                if (category == Category::Break)
                    out += '\n';
                else if (category != Category::Drop)
                    text_content(child, out, depth + 1);
            }
        }
    }

    std::pair<std::string, BlockKind> list(GumboNode const* node, std::size_t depth)
    {
        bool ordered = node->v.element.tag == GUMBO_TAG_OL;
        std::uint64_t number = 1;
        if (ordered) {
            auto start = trim_html_space(attribute(node->v.element, "start"));
            std::uint64_t parsed = 0;
            auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), parsed);
            // Markdown list numbers have at most nine digits.
            if (error == std::errc {} && end == start.data() + start.size() && parsed <= 999'999'999)
                number = parsed;
        }
        auto first_number = number;
        std::vector<Blocks> items;
        if (enter(depth)) {
            for (GumboNode const* child : children_of(node)) {
                if (is_element(child) && child->v.element.tag == GUMBO_TAG_LI) {
                    blocks(child, items.emplace_back(), depth + 1);
                    continue;
                }
                // Content outside any item (a nested list written beside the
                // items, stray text) belongs to the item before it.
                if (child->type == GUMBO_NODE_WHITESPACE || !(is_element(child) || is_text(child)))
                    continue;
                if (items.empty())
                    items.emplace_back();
                block_node(child, items.back(), depth + 1);
            }
        }
        std::string text;
        for (auto& item : items) {
            if (!text.empty())
                text += '\n';
            auto marker = ordered ? fmt::format("{}. ", number++) : std::string("- ");
            text += list_item(marker, item.join(true));
        }
        bool interrupting = !ordered || first_number == 1;
        return {std::move(text), interrupting ? BlockKind::InterruptingList : BlockKind::Other};
    }

    static std::string list_item(std::string_view marker, std::string_view body)
    {
        if (body.empty())
            return std::string(trim_html_space(marker));
        std::string item(marker);
        std::string indent(marker.size(), ' ');
        std::size_t start = 0;
        while (true) {
            auto end = body.find('\n', start);
            auto line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (start > 0 && !line.empty())
                item += indent;
            item += line;
            if (end == std::string_view::npos)
                return item;
            item += '\n';
            start = end + 1;
        }
    }

    static std::string quote(std::string_view body)
    {
        if (body.empty())
            return {};
        std::string quoted;
        std::size_t start = 0;
        while (true) {
            auto end = body.find('\n', start);
            auto line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            quoted += line.empty() ? ">" : "> ";
            quoted += line;
            if (end == std::string_view::npos)
                return quoted;
            quoted += '\n';
            start = end + 1;
        }
    }

    std::string table(GumboNode const* node, std::size_t depth)
    {
        std::vector<std::vector<std::string>> rows;
        auto add_row = [&](GumboNode const* row, std::size_t row_depth) {
            auto& cells = rows.emplace_back();
            if (!enter(row_depth))
                return;
            for (GumboNode const* cell : children_of(row)) {
                if (!is_element(cell) || (cell->v.element.tag != GUMBO_TAG_TD && cell->v.element.tag != GUMBO_TAG_TH))
                    continue;
                InlineText content;
                inline_children(cell, content, {}, row_depth + 1);
                // A line feed would end the row; a bare "|" would end the cell.
                auto text = single_line(content.take());
                replace_all(text, "|", "\\|");
                cells.push_back(std::move(text));
            }
        };
        if (!enter(depth))
            return {};
        for (GumboNode const* child : children_of(node)) {
            if (!is_element(child))
                continue;
            switch (child->v.element.tag) {
            case GUMBO_TAG_TR:
                add_row(child, depth + 1);
                break;
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_TFOOT:
                if (!enter(depth + 1))
                    break;
                for (GumboNode const* row : children_of(child)) {
                    if (is_element(row) && row->v.element.tag == GUMBO_TAG_TR)
                        add_row(row, depth + 2);
                }
                break;
            default:
                break;
            }
        }
        std::size_t columns = 0;
        for (auto const& row : rows)
            columns = std::max(columns, row.size());
        if (columns == 0)
            return {};
        auto write_row = [&](std::vector<std::string> const& row) {
            std::string line = "|";
            for (std::size_t i = 0; i < columns; ++i) {
                line += ' ';
                if (i < row.size())
                    line += row[i];
                line += " |";
            }
            return line;
        };
        std::string text = write_row(rows.front());
        text += '\n';
        text += write_row(std::vector<std::string>(columns, "---"));
        for (std::size_t i = 1; i < rows.size(); ++i) {
            text += '\n';
            text += write_row(rows[i]);
        }
        return text;
    }

    bool m_too_deep = false;
};

struct OutputDeleter {
    GumboOptions const* options;
    void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

} // namespace

std::expected<std::string, HtmlConversionError> convert_html(std::string_view html)
{
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Recorded parse errors each copy the open-element stack: memory
    // quadratic in the nesting. Nothing here reads them.
    options.max_errors = 0;
    char const* bytes = html.empty() ? "" : html.data();
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&options, bytes, html.size()), OutputDeleter {&options});
    if (!output || output->root == nullptr)
        return std::unexpected(HtmlConversionError::parser_failed());
    Converter converter;
    return converter.run(output->root);
}

} // namespace korvel_content::packages::markdown
