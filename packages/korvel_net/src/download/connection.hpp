#pragma once

// One connection of a part: its answer and a reader that pulls the body a
// little ahead into a queue. The part waits for "an item is queued" or "the
// speed window has closed", whichever comes first, without ever abandoning
// the transfer by the wait itself. Both wake the part through one timer that
// is only ever cancelled: the reader wakes it per item, and one sleeper on
// the service's clock per window wakes it at the window's end. A wake-up
// that is stale or lost costs nothing, as the part looks at the queue and the
// clock before it decides anything.
//
// Everything of a connection runs on one strand (the transfer's), so the
// queue and the answer need no lock.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/response.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace korvel_net::download::detail {

// A chunk of the body, its end (none), or its failure.
using BodyItem = NetResult<std::optional<http::Bytes>>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::any_io_executor strand, http::Response response);

    // Starts the reader; call once, on the strand.
    void start();
    // Ends the transfer and the reader; nothing more is queued.
    void close();

    // The next queued item, or none when none arrives before `deadline` on
    // `clock` (or the deadline has passed already).
    korvel_common::Task<std::optional<BodyItem>> next(service::HttpService const& service,
                                                      std::chrono::steady_clock::time_point deadline);

private:
    static korvel_common::Task<void> pump(std::shared_ptr<Connection> self);
    static korvel_common::Task<void> wake_at_window_end(std::weak_ptr<Connection> connection,
                                                        service::HttpService service,
                                                        std::chrono::milliseconds after);
    std::optional<BodyItem> take();

    http::Response m_response;
    std::deque<BodyItem> m_queue;
    // Waits on these are woken by cancelling them.
    boost::asio::steady_timer m_arrived;
    boost::asio::steady_timer m_taken;
    // The deadline a sleeper has been started for.
    std::optional<std::chrono::steady_clock::time_point> m_wake_armed;
    bool m_closed = false;
};

// Closes the connection when the part lets go of it, also when the part is
// abandoned part-way.
class ConnectionCloser {
public:
    explicit ConnectionCloser(std::shared_ptr<Connection> connection) : m_connection(std::move(connection)) {}
    ConnectionCloser(ConnectionCloser const&) = delete;
    ConnectionCloser& operator=(ConnectionCloser const&) = delete;
    ~ConnectionCloser()
    {
        if (m_connection)
            m_connection->close();
    }
    Connection& operator*() const { return *m_connection; }
    Connection* operator->() const { return m_connection.get(); }

private:
    std::shared_ptr<Connection> m_connection;
};

} // namespace korvel_net::download::detail
