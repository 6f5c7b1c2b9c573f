#pragma once

// The lenient date reader of loader documents, which are written in more than
// one shape: RFC 3339 first; then the offset repaired from +HHMM or +H:MM to
// +HH:MM; then "%Y-%m-%dT%H:%M:%S%.9f" without an offset, taken as UTC.

#include "quorvane/time.hpp"

namespace quorvane::api::modded {

std::expected<UtcDateTime, std::string> parse_date(std::string_view text);

} // namespace quorvane::api::modded
