#pragma once

// The migration scripts as embedded at build time, by file stem
// ("<version>_<description with underscores>"), in version order.

#include <span>
#include <string_view>

namespace korvel_db::migrate::detail {

struct EmbeddedScript {
    std::string_view stem;
    std::string_view sql;
};

std::span<EmbeddedScript const> embedded_scripts();

} // namespace korvel_db::migrate::detail
