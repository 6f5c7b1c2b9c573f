#include "korvel_events/error.hpp"

#include <fmt/format.h>

namespace korvel_events {

std::string EventError::display() const
{
    if (auto const* unknown = std::get_if<UnknownChoice>(&m_value))
        return fmt::format("prompt answered with an unknown choice '{}'", unknown->choice);
    return "the event bus is closed";
}

std::string EventError::debug() const
{
    if (auto const* unknown = std::get_if<UnknownChoice>(&m_value))
        return fmt::format("UnknownChoice({})", korvel_common::debug_quote(unknown->choice));
    return "BusClosed";
}

} // namespace korvel_events
