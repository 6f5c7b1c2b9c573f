#include "korvel_app/platform/quit.hpp"

#include "korvel_app/launcher/spawner.hpp"

#include <mutex>

namespace korvel_app::platform {

namespace {

std::mutex g_mutex;
QuitHandler g_handler;

korvel_common::Task<void> shutdown(QuitHandler handler) {
    if (handler.shutdown_core)
        co_await handler.shutdown_core();
    if (handler.request_exit)
        handler.request_exit();
}

} // namespace

void set_quit_handler(QuitHandler handler) {
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

void quit() {
    QuitHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    if (!handler.gui)
        return;
    auto executor = handler.gui;
    launcher::spawn_detached(executor, "shutdown", shutdown(std::move(handler)));
}

} // namespace korvel_app::platform
