#include "connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace korvel_net::download::detail {

namespace asio = boost::asio;

namespace {

// Items the reader may hold ahead of the part: one being written, one ready.
constexpr std::size_t READ_AHEAD = 2;

} // namespace

Connection::Connection(asio::any_io_executor strand, http::Response response)
    : m_response(std::move(response))
    , m_arrived(strand, asio::steady_timer::time_point::max())
    , m_taken(strand, asio::steady_timer::time_point::max())
{}

void Connection::start() { asio::co_spawn(m_arrived.get_executor(), pump(shared_from_this()), asio::detached); }

void Connection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_response.discard();
    m_queue.clear();
    m_arrived.cancel();
    m_taken.cancel();
}

korvel_common::Task<void> Connection::pump(std::shared_ptr<Connection> self)
{
    while (!self->m_closed) {
        BodyItem item = co_await self->m_response.chunk();
        if (self->m_closed)
            co_return;
        bool const last = !item || !*item;
        self->m_queue.push_back(std::move(item));
        self->m_arrived.cancel();
        if (last)
            co_return;
        while (!self->m_closed && self->m_queue.size() >= READ_AHEAD) {
            auto waited = co_await self->m_taken.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)waited;
        }
    }
}

std::optional<BodyItem> Connection::take()
{
    if (m_queue.empty())
        return std::nullopt;
    BodyItem item = std::move(m_queue.front());
    m_queue.pop_front();
    m_taken.cancel();
    return item;
}

korvel_common::Task<void> Connection::wake_at_window_end(std::weak_ptr<Connection> connection,
                                                       service::HttpService service, std::chrono::milliseconds after)
{
    co_await service.clock().sleep(after);
    if (auto self = connection.lock())
        self->m_arrived.cancel();
}

korvel_common::Task<std::optional<BodyItem>> Connection::next(service::HttpService const& service,
                                                              std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        if (auto item = take())
            co_return item;
        auto const now = service.clock().now();
        if (now >= deadline || m_closed)
            co_return std::nullopt;
        if (m_wake_armed != deadline) {
            m_wake_armed = deadline;
            auto const remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            asio::co_spawn(m_arrived.get_executor(), wake_at_window_end(weak_from_this(), service, remaining),
                           asio::detached);
        }
        auto woken = co_await m_arrived.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)woken;
    }
}

} // namespace korvel_net::download::detail
