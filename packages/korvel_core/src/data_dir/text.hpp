#pragma once

// Small text helpers of the data-folder code.

#include <string>
#include <string_view>

namespace korvel_core::storage::text {

bool is_valid_utf8(std::string_view bytes);

// The text without Unicode white space (White_Space property) at either end.
// The input must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

// ASCII letters lowered. For the suffix tests of file names (".jar", ".zip",
// ".disabled") this equals full Unicode lower-casing: no other character
// lowers to one of their ASCII letters alone.
std::string ascii_lower(std::string_view text);

} // namespace korvel_core::storage::text
