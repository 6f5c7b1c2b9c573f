#pragma once

// The one regular way the launcher ends: `quit` starts the shutdown task on
// the GUI's executor and returns at once. The task shuts the core down (when
// one is installed; this waits for database connections in use) and then
// asks the event loop to exit. Calling it again runs the sequence again,
// harmlessly.

#include <functional>
#include <korvel_common/runtime.hpp>

namespace korvel_app::platform {

struct QuitHandler {
    // The GUI's executor (the main thread).
    korvel_common::asio::any_io_executor gui;
    // The core's orderly shutdown; empty while no core state is installed.
    std::function<korvel_common::Task<void>()> shutdown_core;
    // Asks the event loop to end; it must not wait for that to happen.
    std::function<void()> request_exit;
};

// Installed once by the process entry before the event loop runs.
void set_quit_handler(QuitHandler handler);

void quit();

} // namespace korvel_app::platform
