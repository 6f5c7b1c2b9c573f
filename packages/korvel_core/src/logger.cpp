#include "korvel_core/logger.hpp"

#include <korvel_common/log.hpp>

#include <fmt/format.h>

#include <mutex>

namespace korvel_core::logger {

namespace {

std::mutex g_mutex;
// Present once the logger set-up has run.
std::optional<std::string> g_directives;

} // namespace

std::string LogFilterError::display() const
{
    if (!m_reason)
        return "the logger has not been initialized";
    return fmt::format("invalid log filter directives: {}", *m_reason);
}

std::string LogFilterError::debug() const
{
    if (!m_reason)
        return "NotInitialized";
    return fmt::format("InvalidDirectives({})", korvel_common::debug_quote(*m_reason));
}

std::expected<void, LogFilterError> init_reloadable_filter(std::string_view directives)
{
    auto filter = korvel_common::log::Filter::parse(directives);
    if (!filter)
        return std::unexpected(LogFilterError::invalid(filter.error()));
    std::lock_guard lock(g_mutex);
    korvel_common::log::set_filter(std::move(*filter));
    g_directives = std::string(directives);
    return {};
}

std::expected<void, LogFilterError> reload_filter(std::string_view directives)
{
    auto filter = korvel_common::log::Filter::parse(directives);
    if (!filter)
        return std::unexpected(LogFilterError::invalid(filter.error()));
    {
        std::lock_guard lock(g_mutex);
        if (!g_directives)
            return std::unexpected(LogFilterError::not_initialized());
        korvel_common::log::set_filter(std::move(*filter));
        g_directives = std::string(directives);
    }
    KORVEL_INFO("korvel_core::logger", "log filter reloaded", {"directives", std::string(directives)});
    return {};
}

std::optional<std::string> current_directives()
{
    std::lock_guard lock(g_mutex);
    return g_directives;
}

void reset_for_tests()
{
    std::lock_guard lock(g_mutex);
    g_directives.reset();
}

} // namespace korvel_core::logger
