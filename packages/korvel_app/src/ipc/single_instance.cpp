#include "korvel_app/ipc/single_instance.hpp"

#include "korvel_app/ipc/command_channel.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/text.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace korvel_app::ipc {

namespace {

namespace asio = boost::asio;
namespace platform = korvel_platform::single_instance;
using namespace asio::experimental::awaitable_operators;
using Socket = asio::local::stream_protocol::socket;
using korvel_common::Task;

constexpr int max_rounds = 3;
constexpr int max_connect_attempts = 5;
// The client reads its reply through a buffer of this size.
constexpr std::size_t reply_limit = 8 * 1024;

enum class LineStatus : std::uint8_t { Read, TooLong, Failed };
struct LineResult {
    LineStatus status;
    std::string line;
};

// Reads one line (up to and including "\n", or up to the end of the stream)
// within the time-out.
Task<LineResult> read_line(Socket& socket, std::size_t limit, std::chrono::milliseconds timeout) {
    std::string buffer;
    asio::steady_timer timer(socket.get_executor(), timeout);
    auto read = asio::async_read_until(socket, asio::dynamic_buffer(buffer, limit), '\n',
                                       asio::as_tuple(asio::use_awaitable));
    auto expiry = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto outcome = co_await korvel_common::on_strand(std::move(read) || std::move(expiry));
    if (outcome.index() == 1)
        co_return LineResult{LineStatus::Failed, {}};
    auto [ec, length] = std::get<0>(outcome);
    if (!ec) {
        buffer.resize(length);
        co_return LineResult{LineStatus::Read, std::move(buffer)};
    }
    if (ec == asio::error::not_found)
        co_return LineResult{LineStatus::TooLong, {}};
    if (ec == asio::error::eof && !buffer.empty())
        co_return LineResult{LineStatus::Read, std::move(buffer)};
    co_return LineResult{LineStatus::Failed, {}};
}

Task<bool> write_all(Socket& socket, std::string_view data, std::chrono::milliseconds timeout) {
    asio::steady_timer timer(socket.get_executor(), timeout);
    auto write = asio::async_write(socket, asio::buffer(data), asio::as_tuple(asio::use_awaitable));
    auto expiry = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto outcome = co_await korvel_common::on_strand(std::move(write) || std::move(expiry));
    if (outcome.index() == 1)
        co_return false;
    auto [ec, written] = std::get<0>(outcome);
    (void)written;
    co_return !ec;
}

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

enum class ConnectStatus : std::uint8_t { Connected, GaveUp };

// Up to five attempts to open the endpoint as a client; a busy endpoint is
// tried again after a pause, any other failure gives up at once.
Task<std::optional<Socket>> connect(platform::Location const& location, Timing timing) {
    auto executor = co_await asio::this_coro::executor;
    for (int attempt = 0; attempt < max_connect_attempts; ++attempt) {
        auto opened = platform::open_client(location);
        if (opened) {
            Socket socket(executor);
            boost::system::error_code ec;
            socket.assign(asio::local::stream_protocol(), *opened, ec);
            if (ec) {
                platform::close_handle(*opened);
                co_return std::nullopt;
            }
            co_return std::optional<Socket>(std::move(socket));
        }
        if (opened.error().refusal != platform::OpenRefusal::Busy)
            co_return std::nullopt;
        co_await korvel_common::sleep_for(timing.busy_pause);
    }
    co_return std::nullopt;
}

Task<void> handle_connection(Socket socket, Timing timing, ServerLimits limits) {
    auto const request = co_await read_line(socket, limits.max_line, timing.io_timeout);
    std::string_view reply;
    if (request.status == LineStatus::TooLong) {
        reply = reply_unknown;
    } else if (request.status == LineStatus::Failed || !korvel_common::text::is_valid_utf8(request.line)) {
        co_return; // closed without a reply
    } else if (auto command = IpcCommand::parse(request.line)) {
        reply = send_command(std::move(*command)) ? reply_shutting_down : reply_ok;
    } else {
        reply = reply_unknown;
    }
    co_await write_all(socket, reply, timing.io_timeout);
    boost::system::error_code ignored;
    socket.shutdown(Socket::shutdown_both, ignored);
}

using Slots = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

Task<void> serve(Primary primary, Timing timing, ServerLimits limits) {
    auto executor = co_await asio::this_coro::executor;
    auto const listener = primary.endpoint.take_listener();
    asio::local::stream_protocol::acceptor acceptor(executor);
    boost::system::error_code ec;
    acceptor.assign(asio::local::stream_protocol(), listener, ec);
    if (ec) {
        platform::close_handle(listener);
        co_return;
    }
    // Each connection holds a slot while it is served; with every slot taken,
    // further clients wait in the backlog.
    auto slots = std::make_shared<Slots>(executor, limits.max_connections);
    for (;;) {
        auto [slot_error] =
            co_await slots->async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
        if (slot_error)
            co_return;
        auto [accept_error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (accept_error) {
            // Serving ends; the launcher goes on without the endpoint.
            co_return;
        }
        if (!platform::peer_is_current_user(socket.native_handle())) {
            // Another user's process: closed unanswered.
            slots->try_receive([](boost::system::error_code) {});
            continue;
        }
        auto handler = handle_connection(std::move(socket), timing, limits);
        asio::co_spawn(executor, std::move(handler),
                       [slots](std::exception_ptr) { slots->try_receive([](boost::system::error_code) {}); });
    }
}

} // namespace

Task<std::optional<std::string>> send_request(platform::Location location, std::string line, Timing timing) {
    auto socket = co_await connect(location, timing);
    if (!socket)
        co_return std::nullopt;
    line.push_back('\n');
    if (!co_await write_all(*socket, line, timing.io_timeout))
        co_return std::nullopt;
    auto reply = co_await read_line(*socket, reply_limit, timing.io_timeout);
    if (reply.status != LineStatus::Read || !korvel_common::text::is_valid_utf8(reply.line))
        co_return std::nullopt;
    co_return std::string(trim_line_end(reply.line));
}

Task<SingleInstance> claim_or_forward(StartupArgs args, platform::Location location, Timing timing) {
    auto const line = command_from_args(args).to_line();
    for (int round = 1;; ++round) {
        auto reply = co_await send_request(location, line, timing);
        if (reply && *reply == "OK")
            co_return SingleInstance(Forwarded{});
        auto claimed = platform::Endpoint::claim(location);
        if (claimed)
            co_return SingleInstance(Primary{std::move(*claimed)});
        if (claimed.error().refusal != platform::ClaimRefusal::HeldByOther)
            co_return SingleInstance(
                Failed{korvel_common::IoError::from_error_code(claimed.error().code).display()});
        if (round == max_rounds)
            co_return SingleInstance(Failed{fmt::format("the endpoint changed hands {} times", max_rounds)});
    }
}

void spawn_server(korvel_common::asio::any_io_executor executor, Primary primary, Timing timing,
                  ServerLimits limits) {
    auto task = serve(std::move(primary), timing, limits);
    asio::co_spawn(executor, std::move(task), asio::detached);
}

} // namespace korvel_app::ipc
