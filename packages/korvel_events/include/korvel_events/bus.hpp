#pragma once

// The event bus from the core to the interface: an unbounded first-in
// first-out queue with many senders and one receiver, the interface's event
// bridge. Sending never blocks. Once the receiver is gone every send fails at
// once and the event is dropped; the receiver sees the end of the queue once
// every sender is gone.

#include "korvel_events/error.hpp"
#include "korvel_events/event.hpp"
#include "korvel_events/prompt.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvel_events {

namespace detail {
struct BusState;
}

// The sending end; cheap to copy, and each copy counts as one more sender.
class EventBus {
public:
    explicit EventBus(std::shared_ptr<detail::BusState> state);
    EventBus(EventBus const& other);
    EventBus(EventBus&& other) noexcept;
    EventBus& operator=(EventBus const& other);
    EventBus& operator=(EventBus&& other) noexcept;
    ~EventBus();

    // Moves the event into the queue and wakes the receiver. On a closed bus
    // the event is dropped with the debug line
    // "dropping event, bus is closed: channel closed".
    void emit(CoreEvent event) const;
    void emit(ProgressEvent event) const;
    void emit_data_changed(DataChanged what) const;
    void emit_cluster_event(std::uint64_t cluster_id, std::uint8_t code) const;

    // Puts the event in the queue, or hands it back when the bus is closed.
    std::optional<CoreEvent> try_emit(CoreEvent event) const;
    bool is_closed() const;

private:
    void release();
    std::shared_ptr<detail::BusState> m_state;
};

// The receiving end; dropping it closes the bus.
class EventReceiver {
public:
    explicit EventReceiver(std::shared_ptr<detail::BusState> state) : m_state(std::move(state)) {}
    EventReceiver(EventReceiver&&) noexcept = default;
    EventReceiver& operator=(EventReceiver&&) noexcept;
    EventReceiver(EventReceiver const&) = delete;
    EventReceiver& operator=(EventReceiver const&) = delete;
    ~EventReceiver();

    // The next event; none once every sender is gone and the queue is drained.
    korvel_common::Task<std::optional<CoreEvent>> recv();
    // Waits for at least one event and takes up to `max` in arrival order;
    // empty once every sender is gone and the queue is drained.
    korvel_common::Task<std::vector<CoreEvent>> recv_many(std::size_t max);
    std::optional<CoreEvent> try_recv();
    // How many events wait in the queue.
    std::size_t pending() const;

    // Closes the bus: later sends fail. Queued events stay receivable.
    void close();

private:
    std::shared_ptr<detail::BusState> m_state;
};

namespace bus {

// A new bus: its one sender and its one receiver.
std::pair<EventBus, EventReceiver> channel();

// Puts one event into the channel; never fails towards the caller.
inline void send(EventBus const& bus, CoreEvent event)
{
    bus.emit(std::move(event));
}

namespace detail {
// Sends the question and waits for the answer; BusClosed when the bus is closed
// or the question is dropped unanswered.
korvel_common::Task<std::expected<std::optional<PromptAnswer>, EventError>> ask_raw(
    EventBus bus, std::string title, std::string body, std::vector<PromptChoice> choices,
    std::optional<std::string> cancel_label);
} // namespace detail

// Puts the question to the user and waits, without a time limit, for the
// answer: the value attached to the chosen button and what the button
// collected; none when the user cancelled.
template<typename V>
korvel_common::Task<std::expected<std::optional<std::pair<V, AnswerInput>>, EventError>> ask(EventBus bus,
                                                                                               Prompt<V> prompt)
{
    std::vector<PromptChoice> choices;
    std::vector<V> values;
    choices.reserve(prompt.choices.size());
    values.reserve(prompt.choices.size());
    for (auto& [choice, value] : prompt.choices) {
        choices.push_back(std::move(choice));
        values.push_back(std::move(value));
    }
    auto sent = choices;
    auto question = detail::ask_raw(std::move(bus), std::move(prompt.title), std::move(prompt.body), std::move(sent),
                                    std::move(prompt.cancel_label));
    auto answer = co_await std::move(question);
    if (!answer)
        co_return std::unexpected(std::move(answer).error());
    if (!*answer)
        co_return std::optional<std::pair<V, AnswerInput>>{};
    auto& given = **answer;
    for (std::size_t i = 0; i < choices.size() && i < values.size(); ++i) {
        // The first button with that id wins; ids compare byte for byte.
        if (choices[i].id == given.choice)
            co_return std::optional<std::pair<V, AnswerInput>>(std::in_place, std::move(values[i]),
                                                                std::move(given.input));
    }
    co_return std::unexpected(EventError::unknown_choice(std::move(given.choice)));
}

} // namespace bus

} // namespace korvel_events
