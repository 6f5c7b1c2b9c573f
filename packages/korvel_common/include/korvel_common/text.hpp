#pragma once

// Text rules shared by every package: UTF-8 checks, Unicode white space, ASCII
// case folding and percent-decoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_common::text {

// Decodes the UTF-8 sequence starting at byte `i`: its length in bytes, with
// the code point in `out`, or 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& out);

bool is_valid_utf8(std::string_view text);

// A character of the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes leading and trailing characters of the Unicode White_Space property.
// Text that is not valid UTF-8 is only trimmed of ASCII white space.
std::string_view trim(std::string_view text);

// Every piece between separators, empty ones included: "a//b" gives "a", "", "b".
std::vector<std::string_view> split(std::string_view text, char separator);

// ASCII letters A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// Turns "%" and two hexadecimal digits (either case) into that byte and keeps
// every other character, including a "%" that is not followed by two
// hexadecimal digits and "+".
std::string percent_decode(std::string_view text);

// Writes every byte but ASCII letters, digits and "-._~" as "%XX" (upper case).
std::string percent_encode(std::string_view text);

} // namespace korvel_common::text
