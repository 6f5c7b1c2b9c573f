#pragma once

// The transfer engine: one libcurl multi handle on a dedicated thread. Other
// threads talk to it only through its command queue (add, cancel, resume);
// the thread wakes on `curl_multi_wakeup`. A Transfer is one exchange (one
// hop of a request); its head and body are handed to consumers under the
// transfer's own lock.

#include "completion.hpp"
#include "korvel_net/error/client_error.hpp"
#include "korvel_net/http/client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korvel_net::http {

namespace detail {

namespace asio = boost::asio;
using korvel_net::detail::Completion;
using error::ClientError;
using HeadResult = std::expected<ResponseHead, ClientError>;
using ChunkResult = std::expected<std::optional<Bytes>, ClientError>;
using BodyResult = std::expected<Bytes, ClientError>;
using Clock = std::chrono::steady_clock;

// A body that has not been taken is held back from the socket once this much
// has piled up; reading resumes when the consumer takes it.
inline constexpr std::size_t BODY_HIGH_WATER = 4 * 1024 * 1024;

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    Transfer(std::weak_ptr<Engine> engine, std::string url, std::string method);
    ~Transfer();
    Transfer(Transfer const&) = delete;
    Transfer& operator=(Transfer const&) = delete;

    // Consumer side, any thread. Each delivers through the completion; the
    // cancellation slot (when connected) abandons the wait and the transfer.
    void wait_head(Completion<HeadResult> done, asio::cancellation_slot slot);
    void wait_chunk(Completion<ChunkResult> done, asio::cancellation_slot slot);
    void wait_all(std::optional<std::uint64_t> limit, Completion<BodyResult> done, asio::cancellation_slot slot);
    // Ends the transfer unless it has ended already.
    void abandon();
    // The whole body at once when the transfer has already ended (no wait).
    std::optional<BodyResult> try_take_all(std::optional<std::uint64_t> limit);

    // Engine side, transfer thread only.
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    curl_slist* connect_to = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::string url;
    std::string method;
    std::string body;
    std::optional<StreamBody> stream_body;
    std::chrono::milliseconds read_timeout{0};
    Clock::time_point last_activity{};
    bool in_engine = false;

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* user);
    // The transfer ended (result of the library, or a failure of our own).
    void finish(std::optional<ClientError> failure);
    // Hands a head that arrived during this engine pass to its waiter. Heads
    // are handed over at the end of a pass, so that a small body that came
    // with its head is already complete when the consumer asks for it.
    void deliver_head();
    bool head_pending_delivery = false;
    // Likewise for body bytes: one hand-over per pass, not one per read.
    void deliver_body();
    bool body_pending_delivery = false;
    // A failure as the library reported it, classified.
    ClientError classify(CURLcode code) const;
    bool paused() const { return m_paused.load(); }
    void resumed() { m_paused.store(false); }
    bool head_seen() const { return m_head_published; }
    bool body_too_large() const { return m_too_large; }

private:
    enum class Wait { Head, Chunk, All };
    void publish_head();
    void arm(asio::cancellation_slot& slot, Wait which);
    void cancel_wait(Wait which);
    void request_resume();

    std::weak_ptr<Engine> m_engine;
    // Header parsing state (transfer thread).
    ResponseHead m_parsing;
    bool m_head_published = false;

    mutable std::mutex m_mutex;
    std::atomic<bool> m_paused{false};
    bool m_too_large = false;
    // Shared state, under m_mutex.
    std::optional<ResponseHead> m_head;
    bool m_head_taken = false;
    bool m_ended = false;
    std::optional<ClientError> m_failure;
    Bytes m_pending;
    bool m_collect_all = false;
    std::optional<std::uint64_t> m_limit;
    std::uint64_t m_received = 0;
    Completion<HeadResult> m_head_waiter;
    Completion<ChunkResult> m_chunk_waiter;
    Completion<BodyResult> m_all_waiter;
};

} // namespace detail

class Engine : public std::enable_shared_from_this<Engine> {
public:
    Engine();
    ~Engine();
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;

    bool valid() const { return m_multi != nullptr; }
    void add(std::shared_ptr<detail::Transfer> transfer);
    void cancel(std::weak_ptr<detail::Transfer> transfer);
    void resume(std::weak_ptr<detail::Transfer> transfer);

private:
    struct Command {
        enum class Kind { Add, Cancel, Resume } kind;
        std::shared_ptr<detail::Transfer> added;
        std::weak_ptr<detail::Transfer> target;
    };

    void run();
    void push(Command command);
    void remove(detail::Transfer* transfer, std::optional<error::ClientError> failure);

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::vector<Command> m_commands;
    bool m_stopping = false;
    // True while the engine thread waits in curl_multi_poll (under m_mutex):
    // only then does a new command need a wake-up.
    bool m_polling = false;
    // Transfer thread only.
    std::unordered_map<detail::Transfer*, std::shared_ptr<detail::Transfer>> m_active;
    std::thread m_thread;
};

} // namespace korvel_net::http
