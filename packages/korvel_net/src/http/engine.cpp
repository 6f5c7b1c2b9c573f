#include "engine.hpp"

#include <korvel_common/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace korvel_net::http {

namespace detail {

namespace {

using error::TransferFault;

ClientError abandoned_error(std::string const& url)
{
    return ClientError(ClientError::Kind::Request, url, TransferFault(0, "operation abandoned"));
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

Transfer::Transfer(std::weak_ptr<Engine> engine, std::string url_text, std::string method_name)
    : url(std::move(url_text)), method(std::move(method_name)), m_engine(std::move(engine))
{
    easy = curl_easy_init();
}

Transfer::~Transfer()
{
    if (easy != nullptr)
        curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
    curl_slist_free_all(connect_to);
}

void Transfer::arm(asio::cancellation_slot& slot, Wait which)
{
    if (!slot.is_connected())
        return;
    slot.assign([weak = weak_from_this(), which](asio::cancellation_type) {
        if (auto self = weak.lock())
            self->cancel_wait(which);
    });
}

void Transfer::cancel_wait(Wait which)
{
    Completion<HeadResult> head;
    Completion<ChunkResult> chunk;
    Completion<BodyResult> all;
    {
        std::lock_guard lock(m_mutex);
        if (which == Wait::Head)
            head = std::move(m_head_waiter);
        else if (which == Wait::Chunk)
            chunk = std::move(m_chunk_waiter);
        else
            all = std::move(m_all_waiter);
    }
    if (head)
        head(std::unexpected(abandoned_error(url)));
    if (chunk)
        chunk(std::unexpected(abandoned_error(url)));
    if (all)
        all(std::unexpected(abandoned_error(url)));
    abandon();
}

void Transfer::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
    }
    if (auto engine = m_engine.lock())
        engine->cancel(weak_from_this());
}

void Transfer::request_resume()
{
    if (auto engine = m_engine.lock())
        engine->resume(weak_from_this());
}

void Transfer::wait_head(Completion<HeadResult> done, asio::cancellation_slot slot)
{
    arm(slot, Wait::Head);
    std::unique_lock lock(m_mutex);
    if (m_head && !m_head_taken) {
        m_head_taken = true;
        ResponseHead head = std::move(*m_head);
        lock.unlock();
        done(std::move(head));
        return;
    }
    if (m_ended) {
        ClientError failure = m_failure ? *m_failure
                                        : ClientError(ClientError::Kind::Request, url,
                                                      TransferFault(0, "the connection closed before an answer arrived"));
        lock.unlock();
        done(std::unexpected(std::move(failure)));
        return;
    }
    m_head_waiter = std::move(done);
}

void Transfer::wait_chunk(Completion<ChunkResult> done, asio::cancellation_slot slot)
{
    arm(slot, Wait::Chunk);
    std::unique_lock lock(m_mutex);
    if (!m_pending.empty()) {
        Bytes out;
        out.swap(m_pending);
        // What piled up while the reader was busy is likely to pile up again:
        // room for as much spares the copies of growing the buffer from empty.
        m_pending.reserve(out.size());
        bool const resume = m_paused.load();
        lock.unlock();
        done(std::move(out));
        if (resume)
            request_resume();
        return;
    }
    if (m_ended) {
        std::optional<ClientError> failure = m_failure;
        lock.unlock();
        if (failure)
            done(std::unexpected(std::move(*failure)));
        else
            done(std::optional<Bytes>{});
        return;
    }
    m_chunk_waiter = std::move(done);
}

void Transfer::wait_all(std::optional<std::uint64_t> limit, Completion<BodyResult> done, asio::cancellation_slot slot)
{
    arm(slot, Wait::All);
    std::unique_lock lock(m_mutex);
    m_collect_all = true;
    m_limit = limit;
    if (limit && m_received > *limit) {
        m_too_large = true;
        lock.unlock();
        done(std::unexpected(ClientError(
            ClientError::Kind::BodyTooLarge, url,
            TransferFault(0, fmt::format("response body is larger than the limit of {} bytes", *limit)))));
        abandon();
        return;
    }
    if (m_ended) {
        std::optional<ClientError> failure = m_failure;
        Bytes out;
        out.swap(m_pending);
        lock.unlock();
        if (failure)
            done(std::unexpected(std::move(*failure)));
        else
            done(std::move(out));
        return;
    }
    m_all_waiter = std::move(done);
    bool const resume = m_paused.load();
    lock.unlock();
    if (resume)
        request_resume();
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    self->last_activity = Clock::now();
    if (self->m_head_published)
        return length; // trailers
    std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        self->m_parsing = ResponseHead{};
        auto space = line.find(' ');
        self->m_parsing.version = std::string(line.substr(0, space));
        if (space != std::string_view::npos) {
            auto rest = line.substr(space + 1);
            unsigned status = 0;
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status);
            if (ec == std::errc{} && end == rest.data() + 3)
                self->m_parsing.status = static_cast<std::uint16_t>(status);
        }
        return length;
    }
    if (line.empty()) {
        // The end of a head; informational heads (100 Continue, 103) are passed over.
        if (self->m_parsing.status >= 100 && self->m_parsing.status < 200 && self->m_parsing.status != 101) {
            self->m_parsing = ResponseHead{};
            return length;
        }
        self->publish_head();
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return length;
    self->m_parsing.headers.append(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    return length;
}

void Transfer::publish_head()
{
    if (m_head_published)
        return;
    m_head_published = true;
    if (m_parsing.status == 0) {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        m_parsing.status = static_cast<std::uint16_t>(code);
    }
    if (m_parsing.version.empty())
        m_parsing.version = "HTTP/1.1";
    auto const status = m_parsing.status;
    if (method == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200)) {
        m_parsing.content_length = 0;
    } else if (!m_parsing.headers.contains("transfer-encoding")) {
        if (auto declared = m_parsing.headers.get("content-length")) {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(declared->data(), declared->data() + declared->size(), value);
            if (ec == std::errc{} && end == declared->data() + declared->size())
                m_parsing.content_length = value;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_head = std::move(m_parsing);
    }
    head_pending_delivery = true;
}

void Transfer::deliver_head()
{
    head_pending_delivery = false;
    Completion<HeadResult> waiter;
    ResponseHead head;
    {
        std::lock_guard lock(m_mutex);
        if (!m_head_waiter || !m_head || m_head_taken)
            return;
        waiter = std::move(m_head_waiter);
        head = std::move(*m_head);
        m_head_taken = true;
    }
    waiter(std::move(head));
}

std::optional<BodyResult> Transfer::try_take_all(std::optional<std::uint64_t> limit)
{
    std::lock_guard lock(m_mutex);
    if (!m_ended)
        return std::nullopt;
    if (m_failure)
        return BodyResult(std::unexpected(*m_failure));
    if (limit && m_received > *limit)
        return BodyResult(std::unexpected(ClientError(
            ClientError::Kind::BodyTooLarge, url,
            TransferFault(0, fmt::format("response body is larger than the limit of {} bytes", *limit)))));
    Bytes out;
    out.swap(m_pending);
    return BodyResult(std::move(out));
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    self->last_activity = Clock::now();
    if (!self->m_head_published)
        self->publish_head();
    if (length == 0)
        return 0;
    std::lock_guard lock(self->m_mutex);
    if (self->m_limit && self->m_received + length > *self->m_limit) {
        self->m_too_large = true;
        return 0; // ends the transfer with a write error
    }
    if (!self->m_collect_all && !self->m_chunk_waiter && self->m_pending.size() >= BODY_HIGH_WATER) {
        self->m_paused.store(true);
        return CURL_WRITEFUNC_PAUSE;
    }
    self->m_pending.insert(self->m_pending.end(), reinterpret_cast<std::uint8_t*>(data),
                           reinterpret_cast<std::uint8_t*>(data) + length);
    self->m_received += length;
    if (self->m_chunk_waiter)
        self->body_pending_delivery = true;
    return length;
}

void Transfer::deliver_body()
{
    body_pending_delivery = false;
    Completion<ChunkResult> waiter;
    Bytes out;
    {
        std::lock_guard lock(m_mutex);
        if (!m_chunk_waiter || m_pending.empty())
            return;
        waiter = std::move(m_chunk_waiter);
        out.swap(m_pending);
    }
    waiter(std::move(out));
}

std::size_t Transfer::on_read(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<Transfer*>(user);
    self->last_activity = Clock::now();
    if (!self->stream_body || !self->stream_body->read)
        return 0;
    return self->stream_body->read(std::span<char>(data, size * count));
}

ClientError Transfer::classify(CURLcode code) const
{
    using Kind = ClientError::Kind;
    std::string message = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    Kind kind = m_head_published ? Kind::Body : Kind::Request;
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: kind = Kind::Connect; break;
    case CURLE_OPERATION_TIMEDOUT: kind = Kind::Timeout; break;
    case CURLE_WRITE_ERROR:
        if (m_too_large) {
            kind = Kind::BodyTooLarge;
            std::lock_guard lock(m_mutex);
            message = fmt::format("response body is larger than the limit of {} bytes", m_limit.value_or(0));
        }
        break;
    default: break;
    }
    return ClientError(kind, url, TransferFault(static_cast<int>(code), std::move(message)));
}

void Transfer::finish(std::optional<ClientError> failure)
{
    if (!failure && !m_head_published)
        publish_head();
    // A head still waiting for the end of the pass goes out before the end.
    if (head_pending_delivery)
        deliver_head();
    Completion<HeadResult> head_waiter;
    Completion<ChunkResult> chunk_waiter;
    Completion<BodyResult> all_waiter;
    Bytes out;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_failure = failure;
        head_waiter = std::move(m_head_waiter);
        chunk_waiter = std::move(m_chunk_waiter);
        all_waiter = std::move(m_all_waiter);
        if (chunk_waiter || all_waiter)
            out.swap(m_pending);
    }
    if (head_waiter) {
        if (failure)
            head_waiter(std::unexpected(*failure));
        else
            head_waiter(std::unexpected(ClientError(ClientError::Kind::Request, url,
                                                    TransferFault(0, "the connection closed before an answer arrived"))));
    }
    if (chunk_waiter) {
        if (!out.empty())
            chunk_waiter(std::move(out));
        else if (failure)
            chunk_waiter(std::unexpected(*failure));
        else
            chunk_waiter(std::optional<Bytes>{});
    }
    if (all_waiter) {
        if (failure)
            all_waiter(std::unexpected(*failure));
        else
            all_waiter(std::move(out));
    }
}

} // namespace detail

Engine::Engine()
{
    m_multi = curl_multi_init();
    if (m_multi == nullptr)
        return;
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 128L);
    m_thread = std::thread([this] { run(); });
}

Engine::~Engine()
{
    if (m_multi == nullptr)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    if (m_thread.joinable())
        m_thread.join();
    curl_multi_cleanup(m_multi);
}

void Engine::push(Command command)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_commands.push_back(std::move(command));
        wake = m_polling;
        m_polling = false;
    }
    if (wake)
        curl_multi_wakeup(m_multi);
}

void Engine::add(std::shared_ptr<detail::Transfer> transfer)
{
    push(Command{Command::Kind::Add, std::move(transfer), {}});
}

void Engine::cancel(std::weak_ptr<detail::Transfer> transfer)
{
    push(Command{Command::Kind::Cancel, nullptr, std::move(transfer)});
}

void Engine::resume(std::weak_ptr<detail::Transfer> transfer)
{
    push(Command{Command::Kind::Resume, nullptr, std::move(transfer)});
}

void Engine::remove(detail::Transfer* transfer, std::optional<error::ClientError> failure)
{
    auto found = m_active.find(transfer);
    if (found == m_active.end())
        return;
    auto keep = std::move(found->second);
    m_active.erase(found);
    curl_multi_remove_handle(m_multi, transfer->easy);
    transfer->in_engine = false;
    transfer->finish(std::move(failure));
}

void Engine::run()
{
    using detail::Clock;
    std::vector<Command> commands;
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            commands.swap(m_commands);
            if (m_stopping)
                break;
        }
        for (auto& command : commands) {
            switch (command.kind) {
            case Command::Kind::Add: {
                auto* transfer = command.added.get();
                curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
                transfer->last_activity = Clock::now();
                if (curl_multi_add_handle(m_multi, transfer->easy) != CURLM_OK) {
                    transfer->finish(error::ClientError(error::ClientError::Kind::Request, transfer->url,
                                                        error::TransferFault(0, "the transfer could not be started")));
                    break;
                }
                transfer->in_engine = true;
                m_active.emplace(transfer, std::move(command.added));
                break;
            }
            case Command::Kind::Cancel:
                if (auto transfer = command.target.lock(); transfer && transfer->in_engine)
                    remove(transfer.get(), detail::abandoned_error(transfer->url));
                break;
            case Command::Kind::Resume:
                if (auto transfer = command.target.lock(); transfer && transfer->in_engine && transfer->paused()) {
                    transfer->resumed();
                    transfer->last_activity = Clock::now();
                    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
                }
                break;
            }
        }
        commands.clear();

        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            detail::Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            CURLcode const code = message->data.result;
            std::optional<error::ClientError> failure;
            if (code != CURLE_OK)
                failure = transfer->classify(code);
            remove(transfer, std::move(failure));
        }

        for (auto const& [transfer, keep] : m_active) {
            if (transfer->head_pending_delivery)
                transfer->deliver_head();
            if (transfer->body_pending_delivery)
                transfer->deliver_body();
        }

        // Our read time-out: no data for `read_timeout`, unless the consumer
        // itself is holding the body back.
        auto const now = Clock::now();
        long wait_ms = 1000;
        std::vector<detail::Transfer*> expired;
        for (auto const& [transfer, keep] : m_active) {
            if (transfer->paused())
                continue;
            auto const deadline = transfer->last_activity + transfer->read_timeout;
            if (now >= deadline)
                expired.push_back(transfer);
            else
                wait_ms = std::min<long>(
                    wait_ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        }
        for (auto* transfer : expired)
            remove(transfer,
                   error::ClientError(error::ClientError::Kind::Timeout, transfer->url,
                                      error::TransferFault(CURLE_OPERATION_TIMEDOUT,
                                                           fmt::format("operation timed out: no data received for {} ms",
                                                                       transfer->read_timeout.count()))));
        if (!expired.empty())
            continue;
        long curl_timeout = -1;
        curl_multi_timeout(m_multi, &curl_timeout);
        if (curl_timeout >= 0)
            wait_ms = std::min(wait_ms, curl_timeout);
        {
            std::lock_guard lock(m_mutex);
            if (!m_commands.empty() || m_stopping)
                continue;
            m_polling = true;
        }
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
        {
            std::lock_guard lock(m_mutex);
            m_polling = false;
        }
    }
    std::vector<detail::Transfer*> remaining;
    for (auto const& [transfer, keep] : m_active)
        remaining.push_back(transfer);
    for (auto* transfer : remaining)
        remove(transfer, error::ClientError(error::ClientError::Kind::Request, transfer->url,
                                            error::TransferFault(0, "the HTTP client was shut down")));
}

} // namespace korvel_net::http
