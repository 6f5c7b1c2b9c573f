#include "text.hpp"

#include <cstdint>

namespace korvel_core::storage::text {

namespace {

// Decodes one scalar value at `at`; 0 length for an invalid sequence.
std::size_t decode(std::string_view bytes, std::size_t at, std::uint32_t& value)
{
    auto const byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t const lead = byte(at);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

bool is_white_space(std::uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        auto const length = decode(bytes, at, value);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string_view trim_unicode_space(std::string_view text)
{
    std::uint32_t value = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto const length = decode(text, start, value);
        if (length == 0 || !is_white_space(value))
            break;
        start += length;
    }
    // Walk back over whole scalar values: find each one's lead byte.
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80)
            --lead;
        auto const length = decode(text, lead, value);
        if (length == 0 || lead + length != end || !is_white_space(value))
            break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

} // namespace korvel_core::storage::text
