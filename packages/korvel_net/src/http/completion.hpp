#pragma once

// A one-shot completion handler, type-erased: invoking it from any thread
// posts the awaiting operation's handler, with the result, to the handler's
// own executor. It keeps that executor's work alive until then. Like the
// runtime's own leaf operations it carries the log span: the span current
// where the wait began is current again while the handler runs, and the
// suspending thread leaves it.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <korvel_common/log.hpp>

#include <functional>
#include <utility>

namespace korvel_net::detail {

namespace asio = boost::asio;

template<typename R>
class Completion {
public:
    Completion() = default;

    template<typename Handler>
    explicit Completion(Handler handler)
    {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        auto span = korvel_common::log::current_span();
        korvel_common::log::set_current_span(nullptr);
        m_fn = [handler = std::move(handler), work = std::move(work), span = std::move(span)](R result) mutable {
            auto executor = work.get_executor();
            auto deliver = [handler = std::move(handler), span = std::move(span), result = std::move(result)]() mutable {
                asio::get_associated_cancellation_slot(handler).clear();
                korvel_common::log::SpanRef previous = korvel_common::log::current_span();
                korvel_common::log::set_current_span(span);
                std::move(handler)(std::move(result));
                korvel_common::log::set_current_span(std::move(previous));
            };
            asio::post(executor, std::move(deliver));
            work.reset();
        };
    }

    explicit operator bool() const { return static_cast<bool>(m_fn); }

    void operator()(R result)
    {
        auto fn = std::move(m_fn);
        m_fn = nullptr;
        fn(std::move(result));
    }

private:
    std::move_only_function<void(R)> m_fn;
};

} // namespace korvel_net::detail
