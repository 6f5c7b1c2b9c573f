#pragma once

// Notices for the user, built and then sent on the bus.

#include "korvel_events/bus.hpp"
#include "korvel_events/event.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel_events::notify {

class Notification {
public:
    // A notice with this title, an empty body, no link and the kind flag 0.
    Notification(std::string title, EventBus bus) : m_bus(std::move(bus)) { m_notice.title = std::move(title); }

    Notification& body(std::string_view text)
    {
        m_notice.message = std::string(text);
        return *this;
    }
    Notification& link(std::string url)
    {
        m_notice.link = std::move(url);
        return *this;
    }
    Notification& kind(std::uint8_t flag)
    {
        m_notice.kind = flag;
        return *this;
    }
    Notice const& notice() const { return m_notice; }

    // Sends the notice; a closed bus drops it.
    void send() const { m_bus.emit(CoreEvent(Request{m_notice})); }

private:
    EventBus m_bus;
    Notice m_notice;
};

} // namespace korvel_events::notify
