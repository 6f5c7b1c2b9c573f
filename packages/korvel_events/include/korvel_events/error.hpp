#pragma once

// EventError: the failures of putting a question to the user over the bus.

#include <korvel_common/error.hpp>

#include <string>
#include <variant>

namespace korvel_events {

class EventError final : public korvel_common::Error {
public:
    struct BusClosed {};
    struct UnknownChoice {
        std::string choice;
    };
    using Variant = std::variant<BusClosed, UnknownChoice>;

    static EventError bus_closed() { return EventError(BusClosed{}); }
    static EventError unknown_choice(std::string choice) { return EventError(UnknownChoice{std::move(choice)}); }

    Variant const& value() const { return m_value; }
    bool is_bus_closed() const { return std::holds_alternative<BusClosed>(m_value); }

    std::string display() const override;
    std::string debug() const override;

private:
    explicit EventError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

} // namespace korvel_events
