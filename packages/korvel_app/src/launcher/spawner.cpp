#include "korvel_app/launcher/spawner.hpp"

#include <mutex>

namespace korvel_app::launcher {

namespace {

std::mutex g_mutex;
asio::any_io_executor g_runtime;

} // namespace

void set_runtime_executor(asio::any_io_executor executor) {
    std::lock_guard lock(g_mutex);
    g_runtime = std::move(executor);
}

asio::any_io_executor runtime_executor() {
    std::lock_guard lock(g_mutex);
    if (!g_runtime) {
        // Spawning outside the runtime is a programming error.
        std::fprintf(stderr, "there is no runtime to spawn the task on\n");
        std::abort();
    }
    return g_runtime;
}

namespace detail {

void report_detached_failure(std::string const& task, std::string const& error) {
    KORVEL_ERROR("korvel_app::launcher", "background task failed", {"task", task}, {"error", error});
}

std::string exception_text(std::exception_ptr const& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (std::exception const& error) {
        return error.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace detail

} // namespace korvel_app::launcher
