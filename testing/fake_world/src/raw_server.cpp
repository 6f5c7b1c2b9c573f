#include "korvel_fake_world/raw_server.hpp"

#include "korvel_fake_world/fake_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace korvel_fake_world {

std::string RawConnection::read_head()
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd pfd{m_fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 20);
        if (m_stopping.load())
            return {};
        if (ready <= 0)
            continue;
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

void RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RawConnection::reset()
{
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    ::close(m_fd);
    m_fd = -1;
}

void RawConnection::stay_silent(std::chrono::milliseconds duration)
{
    auto until = std::chrono::steady_clock::now() + duration;
    while (!m_stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

RawServer::RawServer(Script script) : m_script(std::move(script))
{
    clear_proxy_environment();
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listen_fd, 1024) != 0)
        throw std::runtime_error("raw server could not listen");
    socklen_t length = sizeof(address);
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen_fd);
    std::lock_guard lock(m_mutex);
    for (auto& worker : m_workers)
        worker.join();
}

std::string RawServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void RawServer::accept_loop()
{
    while (!m_stopping.load()) {
        pollfd pfd{m_listen_fd, POLLIN, 0};
        if (::poll(&pfd, 1, 20) <= 0)
            continue;
        int fd = ::accept(m_listen_fd, nullptr, nullptr);
        if (fd < 0)
            continue;
        m_connections.fetch_add(1);
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            RawConnection connection(fd, m_stopping);
            m_script(connection);
            connection.reset();
        });
    }
}

} // namespace korvel_fake_world
