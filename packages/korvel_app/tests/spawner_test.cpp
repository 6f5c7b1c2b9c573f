#include <gtest/gtest.h>
#include <korvel_app/launcher/spawner.hpp>
#include <korvel_app/platform/quit.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <stdexcept>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace launcher = korvel_app::launcher;
using korvel_common::Task;

struct PayloadError : std::runtime_error {
    explicit PayloadError(int code) : std::runtime_error("payload failure"), code(code) {}
    int code;
};

// The GUI side: its own single-threaded loop, as the main thread will be.
class SpawnerTest : public korvel_testing::RuntimeTest {
protected:
    SpawnerTest() { launcher::set_runtime_executor(runtime.executor()); }

    template <typename T> T run_on_gui(Task<T> task) {
        auto future = asio::co_spawn(gui, std::move(task), asio::use_future);
        gui.restart();
        gui.run();
        return future.get();
    }

    asio::io_context gui;
};

Task<std::thread::id> worker_thread_id() {
    co_return std::this_thread::get_id();
}

Task<std::expected<int, std::string>> failing_value() {
    co_return std::unexpected(std::string("no such cluster"));
}

Task<int> throwing_task() {
    throw PayloadError(42);
    co_return 0;
}

TEST_F(SpawnerTest, SpawnAndWaitRunsOnTheRuntimeAndReturnsTheResultUnchanged) {
    auto const gui_thread = std::this_thread::get_id();
    auto const [worker, value] =
        run_on_gui([]() -> Task<std::pair<std::thread::id, std::expected<int, std::string>>> {
            auto const id = co_await launcher::spawn_and_wait(worker_thread_id());
            auto const value = co_await launcher::spawn_and_wait(failing_value());
            co_return std::pair(id, value);
        }());
    EXPECT_NE(worker, gui_thread);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "no such cluster");
}

TEST_F(SpawnerTest, AFailureInsideTheTaskIsRaisedInTheWaiterWithItsPayload) {
    auto const caught = run_on_gui([]() -> Task<int> {
        try {
            co_await launcher::spawn_and_wait(throwing_task());
        } catch (PayloadError const& error) {
            co_return error.code;
        }
        co_return -1;
    }());
    EXPECT_EQ(caught, 42);
}

TEST_F(SpawnerTest, BlockingWorkRunsOnThePoolAndRethrowsItsFailure) {
    auto const outcome = run_on_gui([]() -> Task<std::pair<int, std::string>> {
        auto add = [] { return 40 + 2; };
        auto const sum = co_await launcher::spawn_blocking_and_wait(add);
        std::string message;
        try {
            auto burn = [] { throw std::runtime_error("disk on fire"); };
            co_await launcher::spawn_blocking_and_wait(burn);
        } catch (std::runtime_error const& error) {
            message = error.what();
        }
        co_return std::pair(sum, message);
    }());
    EXPECT_EQ(outcome.first, 42);
    EXPECT_EQ(outcome.second, "disk on fire");
}

TEST_F(SpawnerTest, WaitingCodeLogsNothingButADetachedFailureIsReported) {
    korvel_testing::LogCapture capture("trace");
    run_on_gui([]() -> Task<void> {
        auto const ignored = co_await launcher::spawn_and_wait(failing_value());
        (void)ignored;
    }());
    EXPECT_TRUE(capture.lines().empty());

    launcher::spawn_detached(gui.get_executor(), "import", failing_value());
    launcher::spawn_detached(gui.get_executor(), "export", throwing_task());
    gui.restart();
    gui.run();
    EXPECT_TRUE(
        capture.contains("korvel_app::launcher: background task failed task=import error=no such cluster"));
    EXPECT_TRUE(
        capture.contains("korvel_app::launcher: background task failed task=export error=payload failure"));
}

TEST_F(SpawnerTest, QuitShutsTheCoreDownBeforeAskingTheLoopToExitAndMayRunTwice) {
    std::vector<std::string> steps;
    korvel_app::platform::set_quit_handler({
        .gui = gui.get_executor(),
        .shutdown_core = [&]() -> Task<void> {
            steps.push_back("core");
            co_return;
        },
        .request_exit = [&] { steps.push_back("exit"); },
    });
    korvel_app::platform::quit();
    korvel_app::platform::quit();
    EXPECT_TRUE(steps.empty()); // quit only starts the task
    gui.restart();
    gui.run();
    EXPECT_EQ(steps, (std::vector<std::string>{"core", "exit", "core", "exit"}));
    korvel_app::platform::set_quit_handler({});
}

TEST_F(SpawnerTest, QuitWithoutACoreOnlyEndsTheLoop) {
    int exits = 0;
    korvel_app::platform::set_quit_handler(
        {.gui = gui.get_executor(), .shutdown_core = {}, .request_exit = [&] { ++exits; }});
    korvel_app::platform::quit();
    gui.restart();
    gui.run();
    EXPECT_EQ(exits, 1);
    korvel_app::platform::set_quit_handler({});
}

} // namespace
