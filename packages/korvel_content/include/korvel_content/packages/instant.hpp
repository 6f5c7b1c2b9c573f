#pragma once

// A point in time in UTC with nanosecond precision: publication and release
// times of provider records. The same type the database layer stores.

#include <chrono>

namespace korvel_content::packages {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

} // namespace korvel_content::packages
