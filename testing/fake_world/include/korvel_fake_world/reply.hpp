#pragma once

// What a fake route receives and how it answers: the recorded request, and a
// Reply with helpers for the faults that clients must survive (bodies cut
// short or longer than declared, chunked bodies, stalls, throttling).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Response;
}

namespace korvel_fake_world {

class FakeServer;

struct RecordedRequest {
    std::string method;
    // Path without the query, as sent (not percent-decoded).
    std::string path;
    // Path and query exactly as sent.
    std::string target;
    // Header names in lower case, ordered by name.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool tls = false;

    // The first value of a header, by its name in any case.
    std::optional<std::string> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
    std::size_t header_count(std::string_view name) const;
};

class Reply {
public:
    Reply(httplib::Response& response, FakeServer const& server) : m_response(response), m_server(server) {}

    Reply& status(int code);
    Reply& header(std::string name, std::string value);
    Reply& body(std::string bytes, std::string content_type = "application/octet-stream");
    Reply& json(std::string text) { return body(std::move(text), "application/json"); }
    Reply& redirect(std::string location, int code = 302);

    // Sends the chunks with chunked transfer coding (no length is declared).
    Reply& chunked(std::vector<std::string> chunks, std::string content_type = "application/octet-stream");
    // Declares `declared` bytes, sends `sent` and closes the connection.
    Reply& cut_short(std::string sent, std::uint64_t declared);
    // Declares `declared` bytes and sends more than that.
    Reply& longer_than_declared(std::string sent, std::uint64_t declared);
    // Sends the head, then waits before the body (stop-aware).
    Reply& stall_body(std::chrono::milliseconds delay, std::string body);
    // A body of `length` bytes of a repeating pattern, streamed from memory;
    // with a rate, at most that many bytes per second.
    Reply& generated(std::uint64_t length, std::optional<std::uint64_t> bytes_per_second = std::nullopt);

    // Waits before the head is sent (stop-aware); call first in a handler.
    void stall(std::chrono::milliseconds delay) const;

    httplib::Response& raw() { return m_response; }
    FakeServer const& server() const { return m_server; }

private:
    httplib::Response& m_response;
    FakeServer const& m_server;
};

using Handler = std::function<void(RecordedRequest const&, Reply&)>;

// Handlers for the common answers.
Handler respond(int status, std::string body = "", std::string content_type = "text/plain");
Handler respond_json(int status, std::string json_text);
// `status` with a Retry-After header of exactly `retry_after`.
Handler respond_retry_after(int status, std::string retry_after);
// The nth request gets the nth handler; the last one answers every later request.
Handler sequence(std::vector<Handler> handlers);
// Holds each request until the gate opens (or the server stops), then runs `then`.
class Gate {
public:
    Gate();
    // Lets every held request and every later one through.
    void open();
    // Lets one held (or the next) request through.
    void release_one();
    // Handlers waiting at the gate now.
    std::size_t waiting() const;
    Handler hold(Handler then) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace korvel_fake_world
