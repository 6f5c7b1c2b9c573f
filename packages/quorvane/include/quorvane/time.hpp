#pragma once

// Instants in UTC with nanosecond precision, and the date texts of the
// metadata documents: the strict RFC 3339 reader of the version documents,
// the lenient reader of loader documents, and the one writer.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvane {

// Seconds since the Unix epoch (negative before it) and the nanoseconds of that second.
struct UtcDateTime {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;

    static UtcDateTime from_civil(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                                  unsigned second = 0, std::uint32_t nanos = 0);

    auto operator<=>(UtcDateTime const&) const = default;
};

// The date rule of version documents and profile caches: date, "T", "t" or a
// space, time with an optional fraction, optional white space, then "Z", "z",
// "UTC" in any case, or a signed hours-and-minutes offset below 24 hours.
// Nothing but white space may follow. A text without an offset is refused.
std::expected<UtcDateTime, std::string> parse_rfc3339(std::string_view text);

// "2015-12-03T09:24:39Z", with a fraction of 3, 6 or 9 digits only when it is not zero.
std::string format_utc(UtcDateTime value);

} // namespace quorvane
