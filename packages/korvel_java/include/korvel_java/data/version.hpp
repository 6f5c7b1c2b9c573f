#pragma once

// Reading Java version texts: the major version, the list of numbers used to
// order runtimes, and the vendor named by a runtime's vendor text.

#include "korvel_java/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_java::data {

// "1.8.0_402" → 8 (one digit after "1."), "17.0.2" → 17, "21-ea" → 21.
// Anything without a major fails with ParseVersion naming the whole text.
JavaResult<std::uint32_t> parse_java_major(std::string_view version);

// Every maximal run of ASCII digits, in order, each read as a 32-bit number;
// a run too large is left out: "1.8.0_392" → 1, 8, 0, 392.
std::vector<std::uint32_t> version_numbers(std::string_view version);

// Element by element; a list that is a prefix of the other is the lower one.
std::strong_ordering compare_version_numbers(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b);

// The runs of Unicode numeric characters (general categories Nd, Nl, No);
// those made only of ASCII digits that fit 32 bits become numbers, in order.
std::vector<std::uint32_t> numeric_runs(std::string_view text);

// The longest leading run of ASCII digits read as a 32-bit number; none when
// there is no digit or the number does not fit.
std::optional<std::uint32_t> leading_number(std::string_view text);

// The vendor a runtime's vendor text names; never fails.
JavaVendor vendor_from_name(std::string_view name);

} // namespace korvel_java::data
