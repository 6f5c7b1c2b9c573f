#pragma once

// Scripted stand-ins for the HTTP service and the connectivity status.

#include "korvel_mc/http.hpp"
#include "korvel_mc/manifest/service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel_mc::testing {

// Answers GETs from a table of URLs; a URL it was not told about fails the test.
class FakeHttp final : public http::HttpClient {
public:
    struct Reply {
        std::uint16_t status = 200;
        std::string body;
        bool transport_failure = false;
    };

    http::Endpoints endpoints() const override
    {
        std::lock_guard lock(m_mutex);
        return m_endpoints;
    }
    void set_api_base(std::string base)
    {
        std::lock_guard lock(m_mutex);
        m_endpoints.api_base = std::move(base);
    }
    void set_endpoints(http::Endpoints endpoints)
    {
        std::lock_guard lock(m_mutex);
        m_endpoints = std::move(endpoints);
    }

    void reply(std::string url, std::uint16_t status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_replies[std::move(url)] = Reply{status, std::move(body), false};
    }
    void fail(std::string url)
    {
        std::lock_guard lock(m_mutex);
        m_replies[std::move(url)] = Reply{0, {}, true};
    }
    void forget(std::string const& url)
    {
        std::lock_guard lock(m_mutex);
        m_replies.erase(url);
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<http::Headers> request_headers() const
    {
        std::lock_guard lock(m_mutex);
        return m_headers;
    }
    void clear_requests()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_headers.clear();
    }

    http::Task<std::expected<http::Response, RequestError>> get(std::string url, http::Headers headers) override
    {
        Reply reply;
        bool known = false;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(url);
            m_headers.push_back(headers);
            if (auto it = m_replies.find(url); it != m_replies.end()) {
                reply = it->second;
                known = true;
            }
        }
        if (!known)
            ADD_FAILURE() << "unexpected request " << url;
        if (!known || reply.transport_failure) {
            co_return std::unexpected(RequestError(RequestError::Transport{
                std::make_shared<korvel_common::IoError>(korvel_common::IoError::from_os(ECONNREFUSED))}));
        }
        co_return http::Response{reply.status, url, reply.body};
    }

private:
    mutable std::mutex m_mutex;
    http::Endpoints m_endpoints{.api_base = "https://meta.test"};
    std::map<std::string, Reply> m_replies;
    std::vector<std::string> m_requests;
    std::vector<http::Headers> m_headers;
};

// A connectivity status the test flips; waiters look again every millisecond.
class FakeConnectivity final : public manifest::ConnectivityStatus {
public:
    explicit FakeConnectivity(bool online) : m_state(std::make_shared<State>()) { m_state->online = online; }

    void set_online(bool online) { m_state->online = online; }
    void close() { m_state->closed = true; }
    int subscribers() const { return m_state->subscribers; }

    std::unique_ptr<manifest::ConnectivityReceiver> subscribe() override
    {
        ++m_state->subscribers;
        return std::make_unique<Receiver>(m_state);
    }

private:
    struct State {
        std::atomic<bool> online{false};
        std::atomic<bool> closed{false};
        std::atomic<int> subscribers{0};
    };
    class Receiver final : public manifest::ConnectivityReceiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        http::Task<bool> wait_until(bool online) override
        {
            auto executor = co_await boost::asio::this_coro::executor;
            boost::asio::steady_timer timer(executor);
            while (true) {
                if (m_state->closed)
                    co_return false;
                if (m_state->online == online)
                    co_return true;
                timer.expires_after(std::chrono::milliseconds(1));
                co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            }
        }

    private:
        std::shared_ptr<State> m_state;
    };
    std::shared_ptr<State> m_state;
};

} // namespace korvel_mc::testing
