#pragma once

// Text helpers of the package: Unicode white space (the White_Space property)
// over UTF-8 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel_java::detail {

bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);

// The byte offset and length of the first white-space character, or npos.
std::pair<std::size_t, std::size_t> find_unicode_space(std::string_view text);

} // namespace korvel_java::detail
