#include "korvel_events/prompt.hpp"

#include "korvel_events/bus.hpp"

#include "wait.hpp"

#include <korvel_common/log.hpp>

namespace korvel_events {

namespace detail {

struct ReplyState {
    enum class Stage { Waiting, Answered, Dropped };

    std::mutex mutex;
    Stage stage = Stage::Waiting;
    std::optional<PromptAnswer> answer;
    bool receiver_alive = true;
    std::optional<ParkedWaiter> waiter;

    bool ready_locked() const { return stage != Stage::Waiting; }
};

} // namespace detail

std::pair<ReplySender, ReplyReceiver> make_reply_slot()
{
    auto state = std::make_shared<detail::ReplyState>();
    return {ReplySender(state), ReplyReceiver(state)};
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept
{
    if (this != &other) {
        drop();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ReplySender::~ReplySender() { drop(); }

void ReplySender::drop()
{
    if (!m_state)
        return;
    std::optional<detail::ParkedWaiter> waiter;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stage == detail::ReplyState::Stage::Waiting) {
            m_state->stage = detail::ReplyState::Stage::Dropped;
            waiter = std::exchange(m_state->waiter, std::nullopt);
        }
    }
    detail::resume(std::move(waiter));
    m_state.reset();
}

void ReplySender::send(std::optional<PromptAnswer> answer) &&
{
    if (!m_state)
        return;
    std::optional<detail::ParkedWaiter> waiter;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stage == detail::ReplyState::Stage::Waiting) {
            m_state->stage = detail::ReplyState::Stage::Answered;
            m_state->answer = std::move(answer);
            waiter = std::exchange(m_state->waiter, std::nullopt);
        }
    }
    detail::resume(std::move(waiter));
    m_state.reset();
}

bool ReplySender::is_awaited() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->receiver_alive;
}

ReplyReceiver::~ReplyReceiver()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->receiver_alive = false;
}

korvel_common::Task<std::expected<std::optional<PromptAnswer>, EventError>> ReplyReceiver::wait()
{
    co_await detail::park(m_state);
    std::lock_guard lock(m_state->mutex);
    if (m_state->stage == detail::ReplyState::Stage::Dropped)
        co_return std::unexpected(EventError::bus_closed());
    co_return std::move(m_state->answer);
}

namespace bus::detail {

korvel_common::Task<std::expected<std::optional<PromptAnswer>, EventError>> ask_raw(
    EventBus bus, std::string title, std::string body, std::vector<PromptChoice> choices,
    std::optional<std::string> cancel_label)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_events::bus", "ask", {"title", title});
    auto [sender, receiver] = make_reply_slot();
    Question question{std::move(title), std::move(body), std::move(choices), std::move(cancel_label), std::move(sender)};
    // A closed bus hands the event back; dropping it drops the reply sender too.
    if (auto returned = bus.try_emit(CoreEvent(Request{std::move(question)})))
        co_return std::unexpected(EventError::bus_closed());
    auto waiting = receiver.wait();
    co_return co_await std::move(waiting);
}

} // namespace bus::detail

} // namespace korvel_events
