#pragma once

// The process-wide command channel: unbounded, many senders (the pipe
// server, the window's close request, the tray), one receiver (the GUI's
// pipe-command handler). It counts as closed once the receiver has been taken
// and dropped; commands arrive in the order in which they were queued.

#include "korvel_app/ipc/command.hpp"

#include <korvel_common/runtime.hpp>
#include <memory>
#include <optional>

namespace korvel_app::ipc {

namespace detail {
struct ChannelState;
}

class CommandReceiver {
public:
    CommandReceiver(CommandReceiver&&) noexcept;
    CommandReceiver& operator=(CommandReceiver&&) noexcept;
    CommandReceiver(CommandReceiver const&) = delete;
    CommandReceiver& operator=(CommandReceiver const&) = delete;
    // Closes the channel: later sends hand their command back.
    ~CommandReceiver();

    std::optional<IpcCommand> try_receive();
    // Waits for the next command on the calling coroutine's executor.
    korvel_common::Task<IpcCommand> receive();

private:
    friend std::optional<CommandReceiver> take_command_receiver();
    explicit CommandReceiver(std::shared_ptr<detail::ChannelState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::ChannelState> m_state;
};

// The receiving end, once per process; later calls get nothing.
std::optional<CommandReceiver> take_command_receiver();

// Queues a command; hands it back when the channel is closed.
std::optional<IpcCommand> send_command(IpcCommand command);

// Makes a fresh channel, so that tests start from a known state.
void reset_command_channel_for_tests();

} // namespace korvel_app::ipc
