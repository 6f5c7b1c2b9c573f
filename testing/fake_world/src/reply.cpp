#include "korvel_fake_world/reply.hpp"

#include "korvel_fake_world/fake_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace korvel_fake_world {

namespace {

bool iequals(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// One shared block of the repeating pattern that generated bodies are cut from.
std::string const& pattern_block()
{
    static std::string const block = [] {
        std::string text(1 << 20, '\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return text;
    }();
    return block;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const
{
    return static_cast<std::size_t>(std::ranges::count_if(headers, [&](auto const& h) { return iequals(h.first, name); }));
}

Reply& Reply::status(int code)
{
    m_response.status = code;
    return *this;
}

Reply& Reply::header(std::string name, std::string value)
{
    m_response.set_header(name, value);
    return *this;
}

Reply& Reply::body(std::string bytes, std::string content_type)
{
    if (m_response.status < 0)
        m_response.status = 200;
    m_response.set_content(bytes, content_type);
    return *this;
}

Reply& Reply::redirect(std::string location, int code)
{
    m_response.status = code;
    m_response.set_header("Location", location);
    return *this;
}

Reply& Reply::chunked(std::vector<std::string> chunks, std::string content_type)
{
    if (m_response.status < 0)
        m_response.status = 200;
    auto shared = std::make_shared<std::vector<std::string>>(std::move(chunks));
    m_response.set_chunked_content_provider(content_type, [shared](std::size_t, httplib::DataSink& sink) {
        for (auto const& chunk : *shared)
            if (!chunk.empty() && !sink.write(chunk.data(), chunk.size()))
                return false;
        sink.done();
        return true;
    });
    return *this;
}

Reply& Reply::cut_short(std::string sent, std::uint64_t declared)
{
    if (m_response.status < 0)
        m_response.status = 200;
    auto shared = std::make_shared<std::string>(std::move(sent));
    m_response.set_content_provider(static_cast<std::size_t>(declared), "application/octet-stream",
                                    [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset >= shared->size())
                                            return false; // closes the connection mid-body
                                        return sink.write(shared->data() + offset, shared->size() - offset);
                                    });
    return *this;
}

Reply& Reply::longer_than_declared(std::string sent, std::uint64_t declared)
{
    if (m_response.status < 0)
        m_response.status = 200;
    auto shared = std::make_shared<std::string>(std::move(sent));
    m_response.set_content_provider(static_cast<std::size_t>(declared), "application/octet-stream",
                                    [shared](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        return sink.write(shared->data(), shared->size());
                                    });
    return *this;
}

Reply& Reply::stall_body(std::chrono::milliseconds delay, std::string body)
{
    if (m_response.status < 0)
        m_response.status = 200;
    auto shared = std::make_shared<std::string>(std::move(body));
    FakeServer const* server = &m_server;
    m_response.set_content_provider(shared->size(), "application/octet-stream",
                                    [shared, server, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        if (offset == 0 && !server->pause(delay))
                                            return false;
                                        return sink.write(shared->data() + offset, shared->size() - offset);
                                    });
    return *this;
}

Reply& Reply::generated(std::uint64_t length, std::optional<std::uint64_t> bytes_per_second)
{
    if (m_response.status < 0)
        m_response.status = 200;
    FakeServer const* server = &m_server;
    auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    m_response.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [server, bytes_per_second, started](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
            auto const& block = pattern_block();
            std::size_t piece = std::min<std::size_t>(remaining, 256 * 1024);
            if (bytes_per_second) {
                piece = std::min<std::size_t>(piece, std::max<std::uint64_t>(*bytes_per_second / 20, 1));
                // Keep to the rate: wait until the bytes sent so far are due.
                auto due = *started + std::chrono::microseconds(offset * 1'000'000 / *bytes_per_second);
                auto now = std::chrono::steady_clock::now();
                if (due > now && !server->pause(std::chrono::duration_cast<std::chrono::milliseconds>(due - now)))
                    return false;
            }
            std::size_t at = offset % block.size();
            piece = std::min(piece, block.size() - at);
            return sink.write(block.data() + at, piece);
        });
    return *this;
}

void Reply::stall(std::chrono::milliseconds delay) const { (void)m_server.pause(delay); }

Handler respond(int status, std::string body, std::string content_type)
{
    return [status, body = std::move(body), content_type = std::move(content_type)](RecordedRequest const&, Reply& reply) {
        reply.status(status);
        if (!body.empty())
            reply.body(body, content_type);
    };
}

Handler respond_json(int status, std::string json_text)
{
    return respond(status, std::move(json_text), "application/json");
}

Handler respond_retry_after(int status, std::string retry_after)
{
    return [status, retry_after = std::move(retry_after)](RecordedRequest const&, Reply& reply) {
        reply.status(status).header("Retry-After", retry_after);
    };
}

Handler sequence(std::vector<Handler> handlers)
{
    auto shared = std::make_shared<std::vector<Handler>>(std::move(handlers));
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [shared, next](RecordedRequest const& request, Reply& reply) {
        std::size_t index = std::min(next->fetch_add(1), shared->size() - 1);
        (*shared)[index](request, reply);
    };
}

struct Gate::State {
    mutable std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::size_t permits = 0;
    std::size_t waiting = 0;
};

Gate::Gate() : m_state(std::make_shared<State>()) {}

void Gate::open()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
    }
    m_state->opened.notify_all();
}

void Gate::release_one()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->permits;
    }
    m_state->opened.notify_one();
}

std::size_t Gate::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting;
}

Handler Gate::hold(Handler then) const
{
    return [state = m_state, then = std::move(then)](RecordedRequest const& request, Reply& reply) {
        {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            while (!state->open && state->permits == 0 && !reply.server().stopping())
                state->opened.wait_for(lock, std::chrono::milliseconds(20));
            --state->waiting;
            if (!state->open && state->permits > 0)
                --state->permits;
        }
        then(request, reply);
    };
}

} // namespace korvel_fake_world
