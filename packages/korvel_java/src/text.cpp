#include "text.hpp"

namespace korvel_java::detail {

namespace {

// The code point at `at` and the length of its encoding; invalid bytes count
// as one-byte characters that are never white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at)
{
    auto const lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (length == 1 || at + length > text.size())
        return {lead < 0x80 ? lead : 0xFFFD, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto const next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

} // namespace

bool is_unicode_space(char32_t c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::pair<std::size_t, std::size_t> find_unicode_space(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto const [c, length] = decode_at(text, at);
        if (is_unicode_space(c))
            return {at, length};
        at += length;
    }
    return {std::string_view::npos, 0};
}

std::string_view trim_unicode(std::string_view text)
{
    // From the front, character by character.
    while (!text.empty()) {
        auto const [c, length] = decode_at(text, 0);
        if (!is_unicode_space(c))
            break;
        text.remove_prefix(length);
    }
    // From the back: find the start of the last character first.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto const [c, length] = decode_at(text, start);
        if (start + length != text.size() || !is_unicode_space(c))
            break;
        text.remove_suffix(length);
    }
    return text;
}

} // namespace korvel_java::detail
