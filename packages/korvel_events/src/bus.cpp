#include "korvel_events/bus.hpp"

#include "wait.hpp"

#include <korvel_common/log.hpp>

#include <atomic>
#include <deque>
#include <mutex>

namespace korvel_events {

namespace detail {

struct BusState {
    std::mutex mutex;
    std::deque<CoreEvent> queue;
    std::size_t senders = 0;
    bool closed = false;
    std::optional<ParkedWaiter> waiter;

    bool ready_locked() const { return !queue.empty() || senders == 0; }
};

} // namespace detail

namespace {

constexpr std::string_view TARGET = "korvel_events::bus";

} // namespace

EventBus::EventBus(std::shared_ptr<detail::BusState> state) : m_state(std::move(state))
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->senders;
}

EventBus::EventBus(EventBus const& other) : m_state(other.m_state)
{
    if (m_state) {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
}

EventBus::EventBus(EventBus&& other) noexcept : m_state(std::move(other.m_state)) {}

EventBus& EventBus::operator=(EventBus const& other)
{
    if (this != &other) {
        EventBus copy(other);
        *this = std::move(copy);
    }
    return *this;
}

EventBus& EventBus::operator=(EventBus&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

EventBus::~EventBus() { release(); }

void EventBus::release()
{
    if (!m_state)
        return;
    std::optional<detail::ParkedWaiter> waiter;
    {
        std::lock_guard lock(m_state->mutex);
        // The last sender gone ends the queue for the receiver.
        if (--m_state->senders == 0)
            waiter = std::exchange(m_state->waiter, std::nullopt);
    }
    detail::resume(std::move(waiter));
    m_state.reset();
}

std::optional<CoreEvent> EventBus::try_emit(CoreEvent event) const
{
    std::optional<detail::ParkedWaiter> waiter;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return std::optional<CoreEvent>(std::move(event));
        m_state->queue.push_back(std::move(event));
        waiter = std::exchange(m_state->waiter, std::nullopt);
    }
    detail::resume(std::move(waiter));
    return std::nullopt;
}

void EventBus::emit(CoreEvent event) const
{
    if (auto returned = try_emit(std::move(event)))
        KORVEL_DEBUG(TARGET, "dropping event, bus is closed: channel closed");
}

void EventBus::emit(ProgressEvent event) const
{
    emit(CoreEvent(Progress{std::move(event)}));
}

void EventBus::emit_data_changed(DataChanged what) const
{
    emit(CoreEvent(Refresh{static_cast<std::uint8_t>(what)}));
}

void EventBus::emit_cluster_event(std::uint64_t cluster_id, std::uint8_t code) const
{
    emit(CoreEvent(Cluster{ClusterState{cluster_id, code}}));
}

bool EventBus::is_closed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

EventReceiver::~EventReceiver() { close(); }

void EventReceiver::close()
{
    if (!m_state)
        return;
    std::deque<CoreEvent> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        // Nobody will read these; dropping them releases the reply slots of
        // queued questions, so their askers learn that the bus closed.
        dropped.swap(m_state->queue);
    }
}

std::optional<CoreEvent> EventReceiver::try_recv()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->queue.empty())
        return std::nullopt;
    auto event = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return std::optional<CoreEvent>(std::move(event));
}

std::size_t EventReceiver::pending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

korvel_common::Task<std::optional<CoreEvent>> EventReceiver::recv()
{
    auto batch = co_await recv_many(1);
    if (batch.empty())
        co_return std::nullopt;
    co_return std::optional<CoreEvent>(std::move(batch.front()));
}

korvel_common::Task<std::vector<CoreEvent>> EventReceiver::recv_many(std::size_t max)
{
    std::vector<CoreEvent> batch;
    for (;;) {
        {
            std::lock_guard lock(m_state->mutex);
            while (!m_state->queue.empty() && batch.size() < max) {
                batch.push_back(std::move(m_state->queue.front()));
                m_state->queue.pop_front();
            }
            if (!batch.empty() || m_state->senders == 0 || max == 0)
                co_return batch;
        }
        co_await detail::park(m_state);
    }
}

namespace bus {

std::pair<EventBus, EventReceiver> channel()
{
    auto state = std::make_shared<korvel_events::detail::BusState>();
    EventBus sender(state);
    return {std::move(sender), EventReceiver(std::move(state))};
}

} // namespace bus

} // namespace korvel_events
