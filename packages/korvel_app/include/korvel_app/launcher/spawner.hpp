#pragma once

// How GUI code hands work to the runtime. The GUI runs its coroutines on its
// own executor (the main thread); `spawn_and_wait` runs a task on the
// runtime's workers and `spawn_blocking_and_wait` runs a plain function on
// the blocking pool, and both give the waiting coroutine exactly what the
// work returned. An exception thrown inside the work is thrown again in the
// waiter with the same payload. They log nothing: what a result means is the
// caller's business.
//
// Work nobody waits for goes through `spawn_detached`, which is the one place
// that reports a task's failure: "background task failed" with the error.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/runtime.hpp>
#include <string>
#include <type_traits>
#include <variant>

namespace korvel_app::launcher {

namespace asio = korvel_common::asio;
using korvel_common::Task;

// The runtime the GUI hands work to (set once by the process entry).
void set_runtime_executor(asio::any_io_executor executor);
asio::any_io_executor runtime_executor();

// Thrown in the waiter when the runtime dropped the work before it ran.
class TaskCancelled : public std::exception {
public:
    char const* what() const noexcept override { return "background task was cancelled"; }
};

template <typename T> Task<T> spawn_and_wait(Task<T> task) {
    // co_spawn with use_awaitable resumes the waiter on its own executor and
    // rethrows the task's exception there.
    co_return co_await asio::co_spawn(runtime_executor(), std::move(task), asio::use_awaitable);
}

template <typename F> auto spawn_blocking_and_wait(F work) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Outcome = std::variant<Value, std::exception_ptr>;
    auto guarded = [work = std::move(work)]() mutable -> Outcome {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                return Outcome(std::in_place_index<0>);
            } else {
                return Outcome(std::in_place_index<0>, work());
            }
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    };
    auto result = co_await korvel_common::run_blocking(std::move(guarded));
    if (!result)
        throw TaskCancelled();
    if (result->index() == 1)
        std::rethrow_exception(std::get<1>(*result));
    if constexpr (!std::is_void_v<R>)
        co_return std::move(std::get<0>(*result));
}

namespace detail {
void report_detached_failure(std::string const& task, std::string const& error);
std::string exception_text(std::exception_ptr const& exception);

template <typename T> struct IsExpected : std::false_type {};
template <typename T, typename E> struct IsExpected<std::expected<T, E>> : std::true_type {};
} // namespace detail

// Runs a task nobody waits for; an exception, or an error value when the task
// returns std::expected, is logged at ERROR as "background task failed".
template <typename T> void spawn_detached(asio::any_io_executor executor, std::string name, Task<T> task) {
    auto completion = [name = std::move(name)](std::exception_ptr exception, auto... result) {
        if (exception) {
            detail::report_detached_failure(name, detail::exception_text(exception));
            return;
        }
        if constexpr (detail::IsExpected<T>::value) {
            auto const& value = (result, ...);
            if (!value) {
                if constexpr (std::is_base_of_v<korvel_common::Error, typename T::error_type>)
                    detail::report_detached_failure(name, value.error().display());
                else
                    detail::report_detached_failure(name, fmt::format("{}", value.error()));
            }
        }
    };
    asio::co_spawn(executor, std::move(task), std::move(completion));
}

} // namespace korvel_app::launcher
