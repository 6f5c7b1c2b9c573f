#include "korvel_content/packages/markdown/html_to_markdown.hpp"

#include "korvel_content/packages/markdown/html_converter.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/text.hpp>

#include <md4c.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace korvel_content::packages::markdown {

namespace {

constexpr std::string_view LOG_TARGET = "korvel_content::packages::markdown";

// One stretch of raw HTML in the input, [start, end) in bytes.
struct HtmlSpan {
    std::size_t start;
    std::size_t end;
    // Holds at least one line of an HTML block (else only inline tags).
    bool block;
    // Its first piece lies inside a table.
    bool in_table;
};

// The parser (md4c 0.4.8) misses some tag names that open an HTML block
// of the kind that runs to the next blank line, and so reads such lines as a
// paragraph with inline tags. It is given a copy in which each of those names
// is replaced by one it does know of the same length and the same kind; the
// byte offsets stay those of the input.
struct BlockTagAlias {
    std::string_view name;
    std::string_view alias;
};
constexpr BlockTagAlias BLOCK_TAG_ALIASES[] = {
    {"h2", "h1"},
    {"h3", "h1"},
    {"h4", "h1"},
    {"h5", "h1"},
    {"h6", "h1"},
    {"basefont", "fieldset"},
    {"colgroup", "fieldset"},
    {"frameset", "fieldset"},
    {"menuitem", "fieldset"},
    {"header", "footer"},
    {"search", "footer"},
    {"link", "form"},
    {"param", "table"},
    {"track", "table"},
    {"thead", "tbody"},
};

bool is_tag_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view block_tag_alias(std::string_view name)
{
    for (auto const& entry : BLOCK_TAG_ALIASES) {
        if (korvel_common::text::ascii_iequals(name, entry.name))
            return entry.alias;
    }
    return {};
}

// Nothing when no tag needs an alias.
std::optional<std::string> parser_view(std::string_view input)
{
    std::optional<std::string> view;
    for (auto open = input.find('<'); open != std::string_view::npos; open = input.find('<', open + 1)) {
        auto start = open + 1;
        if (start < input.size() && input[start] == '/')
            ++start;
        auto end = start;
        while (end < input.size() && is_tag_name_char(input[end]))
            ++end;
        bool delimited = end == input.size() || input[end] == ' ' || input[end] == '\t' || input[end] == '\r'
            || input[end] == '\n' || input[end] == '>' || input.substr(end).starts_with("/>");
        if (end == start || !delimited)
            continue;
        auto alias = block_tag_alias(input.substr(start, end - start));
        if (alias.empty())
            continue;
        if (!view)
            view.emplace(input);
        view->replace(start, alias.size(), alias);
    }
    return view;
}

// Collects the spans from the parser's events. The parser reports each line
// of an HTML block and each inline tag as text pointing into the input, and
// the line feeds and indentation it adds itself as text from elsewhere; a
// piece is placed by its address in the input.
class SpanScanner {
public:
    explicit SpanScanner(std::string_view input) : m_input(input) {}

    std::vector<HtmlSpan> scan()
    {
        MD_PARSER parser {};
        parser.abi_version = 0;
        parser.flags = MD_FLAG_TABLES;
        parser.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            return static_cast<SpanScanner*>(self)->enter_block(type);
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            return static_cast<SpanScanner*>(self)->leave_block(type);
        };
        parser.enter_span = [](MD_SPANTYPE, void*, void* self) {
            static_cast<SpanScanner*>(self)->m_after_html = false;
            return 0;
        };
        parser.leave_span = [](MD_SPANTYPE, void*, void* self) {
            static_cast<SpanScanner*>(self)->m_after_html = false;
            return 0;
        };
        parser.text = [](MD_TEXTTYPE type, MD_CHAR const* text, MD_SIZE size, void* self) {
            return static_cast<SpanScanner*>(self)->text(type, text, size);
        };
        m_aliased = parser_view(m_input);
        m_parsed = m_aliased ? std::string_view(*m_aliased) : m_input;
        if (md_parse(m_parsed.data(), static_cast<MD_SIZE>(m_parsed.size()), &parser, this) != 0) {
            // Only an allocation failure stops the parser; the text is then left as it is.
            KORVEL_DEBUG(LOG_TARGET, "markdown parser stopped; leaving the text unchanged");
            return {};
        }
        return std::move(m_spans);
    }

private:
    int enter_block(MD_BLOCKTYPE type)
    {
        if (type == MD_BLOCK_TABLE)
            ++m_table_depth;
        if (type == MD_BLOCK_HTML)
            m_in_html_block = true;
        m_after_html = false;
        return 0;
    }

    int leave_block(MD_BLOCKTYPE type)
    {
        if (type == MD_BLOCK_TABLE && m_table_depth > 0)
            --m_table_depth;
        if (type == MD_BLOCK_HTML)
            m_in_html_block = false;
        m_after_html = false;
        return 0;
    }

    int text(MD_TEXTTYPE type, MD_CHAR const* text, MD_SIZE size)
    {
        if (type == MD_TEXT_NULLCHAR)
            return 0;
        if (type != MD_TEXT_HTML) {
            m_after_html = false;
            return 0;
        }
        auto const* begin = m_parsed.data();
        // Compared as addresses: the parser's own line feeds and indentation lie elsewhere.
        if (std::less<>{}(text, begin) || !std::less<>{}(text, begin + m_parsed.size()))
            return 0;
        auto start = static_cast<std::size_t>(text - begin);
        auto end = start + size;
        if (m_in_html_block)
            widen_to_whole_line(start, end);
        add(start, end, m_in_html_block);
        m_after_html = true;
        return 0;
    }

    // A line of an HTML block covers its indentation and its line ending,
    // so that the lines of one block touch and join into one span.
    void widen_to_whole_line(std::size_t& start, std::size_t& end) const
    {
        auto line_start = start;
        while (line_start > 0 && (m_input[line_start - 1] == ' ' || m_input[line_start - 1] == '\t'))
            --line_start;
        if (line_start == 0 || m_input[line_start - 1] == '\n' || m_input[line_start - 1] == '\r')
            start = line_start;
        while (end < m_input.size() && (m_input[end] == ' ' || m_input[end] == '\t'))
            ++end;
        if (end < m_input.size() && m_input[end] == '\r')
            ++end;
        if (end < m_input.size() && m_input[end] == '\n')
            ++end;
    }

    // True when only white space (or NUL, which the parser reports apart)
    // lies between the two offsets: a tag the parser split at a line end.
    bool only_space_between(std::size_t from, std::size_t to) const
    {
        for (auto i = from; i < to; ++i) {
            char c = m_input[i];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0')
                return false;
        }
        return true;
    }

    void add(std::size_t start, std::size_t end, bool block)
    {
        if (!m_spans.empty()) {
            auto& last = m_spans.back();
            bool continues = last.end >= start || (m_after_html && only_space_between(last.end, start));
            if (continues) {
                last.end = std::max(last.end, end);
                last.block = last.block || block;
                return;
            }
        }
        m_spans.push_back({start, end, block, m_table_depth > 0});
    }

    std::string_view m_input;
    std::optional<std::string> m_aliased;
    // What the parser reads: the input, or its copy with aliased tag names.
    std::string_view m_parsed;
    std::vector<HtmlSpan> m_spans;
    unsigned m_table_depth = 0;
    bool m_in_html_block = false;
    // The previous event was a piece of raw HTML, with nothing in between.
    bool m_after_html = false;
};

// Replaces every br tag (any case, self-closing with any number of "/",
// attributes after white space) by the placeholder. A closing br tag and a
// tag with white space right after "<" are copied as they are.
std::string protect_line_breaks(std::string_view span)
{
    std::string protected_text;
    protected_text.reserve(span.size());
    std::size_t cursor = 0;
    while (true) {
        auto open = span.find('<', cursor);
        if (open == std::string_view::npos)
            break;
        auto close = span.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        protected_text += span.substr(cursor, open - cursor);
        auto inner = span.substr(open + 1, close - open - 1);
        while (inner.ends_with('/'))
            inner.remove_suffix(1);
        auto name = inner.substr(0, inner.find_first_of("\t\n\f\r "));
        if (korvel_common::text::ascii_iequals(name, "br"))
            protected_text += LINE_BREAK_PLACEHOLDER;
        else
            protected_text += span.substr(open, close - open + 1);
        cursor = close + 1;
    }
    protected_text += span.substr(cursor);
    return protected_text;
}

std::string convert_span(std::string_view span_text, HtmlSpan const& span)
{
    auto converted = convert_html(protect_line_breaks(span_text));
    if (!converted) {
        KORVEL_WARN(LOG_TARGET, "failed to convert an html block to markdown, keeping it as-is: " + converted.error().display());
        return std::string(span_text);
    }
    auto& markdown = *converted;
    std::string_view line_break = span.in_table ? " " : "  \n";
    std::string restored;
    restored.reserve(markdown.size());
    std::size_t cursor = 0;
    while (true) {
        auto at = markdown.find(LINE_BREAK_PLACEHOLDER, cursor);
        if (at == std::string::npos)
            break;
        restored.append(markdown, cursor, at - cursor);
        restored += line_break;
        cursor = at + LINE_BREAK_PLACEHOLDER.size();
    }
    restored.append(markdown, cursor);
    if (!span.block)
        return restored;
    auto trimmed = korvel_common::text::trim(restored);
    if (trimmed.empty())
        return "\n\n";
    std::string block = "\n\n";
    block += trimmed;
    block += "\n\n";
    return block;
}

} // namespace

std::string html_to_markdown(std::string_view text)
{
    // The parser counts in 32 bits; a larger text is left as it is.
    if (text.empty() || text.size() > std::numeric_limits<MD_SIZE>::max())
        return std::string(text);
    auto spans = SpanScanner(text).scan();
    if (spans.empty())
        return std::string(text);
    std::string output;
    output.reserve(text.size());
    std::size_t cursor = 0;
    for (auto const& span : spans) {
        output += text.substr(cursor, span.start - cursor);
        output += convert_span(text.substr(span.start, span.end - span.start), span);
        cursor = span.end;
    }
    output += text.substr(cursor);
    return output;
}

} // namespace korvel_content::packages::markdown
