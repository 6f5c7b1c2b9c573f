#include "korvel_app/ipc/command_channel.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <mutex>

namespace korvel_app::ipc {

namespace asio = boost::asio;

namespace detail {

// The queue lives here; the wake channel only tells a waiting receiver that
// the queue may have grown (one pending wake is enough, extra ones are
// dropped).
struct ChannelState {
    std::mutex mutex;
    std::deque<IpcCommand> queue;
    bool receiver_taken = false;
    bool closed = false;
    std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> wake;
};

} // namespace detail

namespace {

std::mutex g_slot_mutex;
std::shared_ptr<detail::ChannelState> g_channel;

std::shared_ptr<detail::ChannelState> channel() {
    std::lock_guard lock(g_slot_mutex);
    if (!g_channel)
        g_channel = std::make_shared<detail::ChannelState>();
    return g_channel;
}

} // namespace

CommandReceiver::CommandReceiver(CommandReceiver&&) noexcept = default;
CommandReceiver& CommandReceiver::operator=(CommandReceiver&&) noexcept = default;

CommandReceiver::~CommandReceiver() {
    if (!m_state)
        return;
    std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> wake;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        m_state->queue.clear();
        // The wake channel belongs to the receiver's executor and must not outlive it.
        wake = std::move(m_state->wake);
    }
    if (wake)
        wake->close();
}

std::optional<IpcCommand> CommandReceiver::try_receive() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->queue.empty())
        return std::nullopt;
    auto command = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return command;
}

korvel_common::Task<IpcCommand> CommandReceiver::receive() {
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> wake;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->wake)
            m_state->wake =
                std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(
                    executor, 1);
        wake = m_state->wake;
    }
    for (;;) {
        if (auto command = try_receive())
            co_return std::move(*command);
        auto [ec] = co_await wake->async_receive(asio::as_tuple(asio::use_awaitable));
        (void)ec;
    }
}

std::optional<CommandReceiver> take_command_receiver() {
    auto state = channel();
    std::lock_guard lock(state->mutex);
    if (state->receiver_taken)
        return std::nullopt;
    state->receiver_taken = true;
    return CommandReceiver(state);
}

std::optional<IpcCommand> send_command(IpcCommand command) {
    auto state = channel();
    std::lock_guard lock(state->mutex);
    if (state->closed)
        return command;
    state->queue.push_back(std::move(command));
    if (state->wake)
        state->wake->try_send(boost::system::error_code{});
    return std::nullopt;
}

void reset_command_channel_for_tests() {
    std::lock_guard lock(g_slot_mutex);
    g_channel = std::make_shared<detail::ChannelState>();
}

} // namespace korvel_app::ipc
