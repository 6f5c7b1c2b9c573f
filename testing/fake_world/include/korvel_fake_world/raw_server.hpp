#pragma once

// A TCP server on 127.0.0.1 that runs a script per connection, for the faults
// an HTTP server library will not produce: a reset before any answer, silence
// after accepting, a malformed status line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvel_fake_world {

class RawConnection {
public:
    explicit RawConnection(int fd, std::atomic<bool> const& stopping) : m_fd(fd), m_stopping(stopping) {}
    // Reads up to the end of the request head ("\r\n\r\n"); empty when the peer closed.
    std::string read_head();
    void send(std::string_view bytes);
    // Closes with a TCP reset (SO_LINGER 0).
    void reset();
    // Keeps the connection open and silent for `duration`, or until the server stops.
    void stay_silent(std::chrono::milliseconds duration);

private:
    int m_fd;
    std::atomic<bool> const& m_stopping;
};

class RawServer {
public:
    using Script = std::function<void(RawConnection&)>;
    explicit RawServer(Script script);
    ~RawServer();
    RawServer(RawServer const&) = delete;
    RawServer& operator=(RawServer const&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string url(std::string_view path = "/") const;
    std::size_t connections() const { return m_connections.load(); }

private:
    void accept_loop();

    Script m_script;
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_connections{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

} // namespace korvel_fake_world
