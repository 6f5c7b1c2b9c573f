#include "korvel_db/console.hpp"

#include <mutex>
#include <string>
#include <unordered_set>

namespace korvel_db::console {

std::string_view intern_sql(std::string_view sql)
{
    static std::mutex mutex;
    // Node-based: stored strings never move, so the views stay valid.
    static std::unordered_set<std::string> texts;
    std::lock_guard lock(mutex);
    return *texts.emplace(sql).first;
}

} // namespace korvel_db::console
