#pragma once

// The launcher's own timestamp text: RFC 3339 in UTC with the offset written
// "+00:00" and as many fraction digits as the value needs (none, 3, 6 or 9),
// so that texts of this one form sort in time order.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_db::time_text {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

std::string format_utc(UtcTime time);
// The system clock now, formatted.
std::string now_utc();

// Reads RFC 3339: date, "T", "t" or a blank, time, an optional fraction and a
// required offset ("Z", "z" or ±hh:mm), nothing after. The instant in UTC.
std::optional<UtcTime> parse(std::string_view text);

} // namespace korvel_db::time_text
