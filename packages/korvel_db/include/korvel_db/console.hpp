#pragma once

// Statements typed in the debug page's console are kept once each for the
// life of the process, so a repeated statement reuses its text (and with it
// the connection's prepared statement).

#include <string_view>

namespace korvel_db::console {

// The stored copy of `sql`; equal texts give the same copy. Never freed.
std::string_view intern_sql(std::string_view sql);

} // namespace korvel_db::console
