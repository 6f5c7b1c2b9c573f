#include "vellaio/file/write.hpp"

#include "vellaio/file/atomic.hpp"
#include "vellaio/file/rename.hpp"

#include "frame.hpp"
#include "posix_io.hpp"
#include "scratch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <tuple>

namespace vellaio::file {

namespace asio = boost::asio;
namespace log = korvel_common::log;

Task<Result<void>> write(Path path, WriteContents contents)
{
    VELLAIO_SPAN("write", detail::path_field("path", path));
    auto step = [path, contents = std::move(contents)] { return detail::write_file(path, contents.bytes()); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

std::size_t stream_buffer_capacity(std::optional<std::uint64_t> size_hint)
{
    constexpr std::uint64_t DEFAULT_CAPACITY = 64 * 1024;
    constexpr std::uint64_t MIN_CAPACITY = 16 * 1024;
    constexpr std::uint64_t MAX_CAPACITY = 256 * 1024;
    if (!size_hint || *size_hint == 0)
        return DEFAULT_CAPACITY;
    return static_cast<std::size_t>(std::clamp(*size_hint, MIN_CAPACITY, MAX_CAPACITY));
}

namespace {

constexpr std::string_view BUFFERED_WRITE_ZERO = "failed to write the buffered data";
constexpr std::string_view DIRECT_WRITE_ZERO = "failed to write whole buffer";

// One write to the scratch file, run on the blocking pool: either the
// buffered bytes (handed back afterwards, emptied, so the buffer is reused) or
// a chunk written straight from the stream's own memory.
struct WriteJob {
    std::shared_ptr<detail::Fd> file;
    Bytes buffer;
    Chunk chunk;
    std::string_view zero_text;

    std::expected<Bytes, IoError> operator()()
    {
        std::span<std::uint8_t const> const bytes = chunk ? std::span<std::uint8_t const>(*chunk) : buffer;
        if (auto written = detail::write_all(file->get(), bytes, zero_text); !written)
            return std::unexpected(std::move(written).error());
        buffer.clear();
        return std::move(buffer);
    }
};

// The scratch file's writes: at most one is outstanding. A write is handed to
// the blocking pool and the stream goes on meanwhile; the next write, or the
// final wait, first collects the outstanding one and reports its failure.
class ScratchWriter {
public:
    ScratchWriter(asio::any_io_executor executor, std::shared_ptr<detail::Fd> file, log::SpanRef span)
        : m_executor(std::move(executor))
        , m_file(std::move(file))
        , m_span(std::move(span))
        , m_done(std::make_shared<Done>(m_executor, 1))
    {}

    Task<std::expected<void, IoError>> write_buffered(Bytes buffer)
    {
        WriteJob job{m_file, std::move(buffer), nullptr, BUFFERED_WRITE_ZERO};
        co_return co_await start(std::move(job));
    }

    Task<std::expected<void, IoError>> write_direct(Chunk chunk)
    {
        WriteJob job{m_file, Bytes(), std::move(chunk), DIRECT_WRITE_ZERO};
        co_return co_await start(std::move(job));
    }

    // Waits for the outstanding write, if any, and reports its failure.
    Task<std::expected<void, IoError>> wait()
    {
        if (!m_outstanding)
            co_return std::expected<void, IoError>();
        m_outstanding = false;
        // The channel is not one of the runtime's leaf operations, which keep
        // spans across suspension: leave the span while suspended, so this
        // thread does not lend it to other work, and re-enter it on the thread
        // that resumes us.
        log::set_current_span(nullptr);
        auto received = co_await m_done->async_receive(asio::as_tuple(asio::use_awaitable));
        log::set_current_span(m_span);
        auto& [code, result] = received;
        if (code)
            co_return std::unexpected(korvel_common::operation_abandoned());
        if (!result)
            co_return std::unexpected(std::move(result).error());
        if (result->capacity() > 0)
            m_spare = std::move(*result);
        co_return std::expected<void, IoError>();
    }

    // A buffer for the next bytes: the one the last buffered write handed back, or a new one.
    Bytes take_spare(std::size_t capacity)
    {
        Bytes buffer = std::move(m_spare);
        m_spare = Bytes();
        buffer.clear();
        buffer.reserve(capacity);
        return buffer;
    }

private:
    using Done = asio::experimental::concurrent_channel<void(boost::system::error_code, std::expected<Bytes, IoError>)>;

    Task<std::expected<void, IoError>> start(WriteJob job)
    {
        auto waited = co_await wait();
        if (!waited)
            co_return waited;
        auto done = m_done;
        auto on_done = [done](std::exception_ptr error, std::expected<std::expected<Bytes, IoError>, IoError> outcome) {
            std::expected<Bytes, IoError> result;
            if (error)
                result = std::unexpected(IoError::with_message(IoErrorKind::Other, "task panicked"));
            else if (!outcome)
                result = std::unexpected(IoError::with_message(IoErrorKind::Other, "task was cancelled"));
            else
                result = std::move(*outcome);
            done->try_send(boost::system::error_code(), std::move(result));
        };
        // Spawning starts the job inline and leaves this thread outside any span
        // as if we had suspended; we go on running, so put ours back.
        auto current = log::current_span();
        asio::co_spawn(m_executor, korvel_common::run_blocking(std::move(job)), std::move(on_done));
        log::set_current_span(std::move(current));
        m_outstanding = true;
        co_return std::expected<void, IoError>();
    }

    asio::any_io_executor m_executor;
    std::shared_ptr<detail::Fd> m_file;
    log::SpanRef m_span;
    std::shared_ptr<Done> m_done;
    bool m_outstanding = false;
    Bytes m_spare;
};

std::string size_hint_text(std::optional<std::uint64_t> size_hint)
{
    return size_hint ? fmt::format("Some({})", *size_hint) : std::string("None");
}

} // namespace

namespace detail {

Task<StreamWriteOutcome> write_stream_from(Path target, std::optional<std::uint64_t> size_hint, ChunkSource& source)
{
    VELLAIO_SPAN("write_stream", log::Field{"size_hint", size_hint_text(size_hint)}, path_field("path", target));
    auto const span = log::current_span();
    auto scratch = scratch_path_for(target);

    // The stream is not pulled before the scratch file exists.
    auto create = [scratch] { return open_for_writing(scratch); };
    auto created = co_await korvel_common::run_blocking(std::move(create));
    std::optional<IoError> failure;
    if (!created)
        failure = std::move(created).error();
    else if (!*created)
        failure = std::move(*created).error();
    if (failure) {
        co_await remove_scratch(scratch);
        co_return std::unexpected(VellaIOError(std::move(*failure)));
    }
    auto file = std::make_shared<Fd>(std::move(**created));

    std::size_t const capacity = stream_buffer_capacity(size_hint);
    auto executor = co_await asio::this_coro::executor;
    ScratchWriter writer(executor, file, span);
    Bytes buffer;
    buffer.reserve(capacity);
    bool stream_failed = false;

    for (;;) {
        auto pulled = co_await source.next();
        log::set_current_span(span);
        if (pulled.first == ChunkSource::Pulled::End)
            break;
        if (pulled.first == ChunkSource::Pulled::Failed) {
            stream_failed = true;
            break;
        }
        Chunk chunk = std::move(pulled.second);
        std::size_t const length = chunk ? chunk->size() : 0;
        if (length > capacity - buffer.size() && !buffer.empty()) {
            auto started = co_await writer.write_buffered(std::move(buffer));
            buffer = writer.take_spare(capacity);
            if (!started) {
                failure = std::move(started).error();
                break;
            }
        }
        if (length >= capacity) {
            // Large chunks go to the file from the stream's own memory, uncopied.
            auto started = co_await writer.write_direct(std::move(chunk));
            if (!started) {
                failure = std::move(started).error();
                break;
            }
        } else if (length > 0) {
            buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        }
    }

    if (!failure && !stream_failed) {
        if (!buffer.empty()) {
            auto started = co_await writer.write_buffered(std::move(buffer));
            if (!started)
                failure = std::move(started).error();
        }
        if (!failure) {
            auto waited = co_await writer.wait();
            if (!waited)
                failure = std::move(waited).error();
        }
        if (!failure) {
            auto close = [file] { return file->close(); };
            auto closed = co_await korvel_common::run_blocking(std::move(close));
            if (!closed)
                failure = std::move(closed).error();
            else if (!*closed)
                failure = std::move(*closed).error();
        }
    }

    if (failure || stream_failed) {
        // Buffered bytes are dropped; the outstanding write ends before the
        // handle is let go and the scratch file removed.
        (void)co_await writer.wait();
        auto discard = [file = std::move(file), scratch] {
            file->reset();
            remove_file_quietly(scratch);
        };
        co_await korvel_common::run_blocking(std::move(discard));
        if (stream_failed)
            co_return std::unexpected(std::optional<VellaIOError>());
        co_return std::unexpected(VellaIOError(std::move(*failure)));
    }

    auto renamed = co_await file::rename(scratch, target);
    if (!renamed) {
        co_await remove_scratch(scratch);
        co_return std::unexpected(std::move(renamed).error());
    }
    co_return StreamWriteOutcome();
}

} // namespace detail

} // namespace vellaio::file
