#include "korvel_net/download/parts.hpp"

#include "connection.hpp"
#include "korvel_net/download/verified.hpp"
#include "part_file.hpp"
#include "strand_join.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <vellaio/file/atomic.hpp>
#include <vellaio/file/rename.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <mutex>

namespace korvel_net::download {

namespace {

namespace asio = boost::asio;
namespace log = korvel_common::log;
using korvel_common::IoError;
using korvel_common::Task;
using detail::BodyItem;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view TARGET = "korvel_net::download";

NetError io_failure(IoError error) { return NetError(vellaio::VellaIOError(std::move(error))); }

// The digest follows the parts by at least this many bytes (or to the end),
// so that one blocking job hashes a useful stretch of the file.
constexpr std::uint64_t DIGEST_STEP = 4 * 1'048'576;

// What the parts of one transfer and its digest share. All of them run on one
// strand, so nothing here needs a lock.
struct TransferShared {
    explicit TransferShared(service::HttpService svc) : service(std::move(svc)) {}
    service::HttpService service;
    Events events;
    std::string url;
    vellaio::Path scratch;
    std::uint64_t total = 0;
    DownloadProgress const* progress = nullptr;
    // Bytes written by all parts together.
    std::atomic<std::uint64_t> written{0};
    log::SpanRef span;
    // Held by a part while it writes to the scratch file.
    std::shared_ptr<std::mutex> file_lock = std::make_shared<std::mutex>();
    std::vector<PlannedPart> plan;
    // Per part: its bytes from `start` up to this offset are in the scratch
    // file and are never written again (a part only ever writes forward from
    // the first byte it does not hold yet, also when it resumes).
    std::vector<std::uint64_t> landed;
    // Cancelled whenever a landing may move the frontier: wakes the digest.
    std::optional<asio::steady_timer> landed_signal;
    // The digest text of the whole file, once the digest has run to its end.
    std::string actual;

    void mark_landed(std::size_t index, std::uint64_t upto)
    {
        if (landed[index] == upto)
            return;
        bool const moves_frontier = index == frontier_part() || upto == plan[index].end;
        landed[index] = upto;
        // Landings behind a gap cannot move the frontier until the gap closes.
        if (moves_frontier)
            landed_signal->cancel();
    }

    // The first part not landed in full (plan.size() once all are).
    std::size_t frontier_part() const
    {
        std::size_t i = 0;
        while (i < plan.size() && landed[i] >= plan[i].end)
            ++i;
        return i;
    }

    // The end of the stretch from byte 0 that is in the file without a gap.
    std::uint64_t landed_frontier() const
    {
        std::size_t const i = frontier_part();
        return i < plan.size() ? landed[i] : total;
    }
};

// Bytes of one part on their way to the scratch file: chunks are collected
// (not copied) up to the write buffer's size, then written at the part's
// offset in one vectored call on the blocking pool.
class PartWriter {
public:
    PartWriter(std::shared_ptr<detail::PartFile> file, std::shared_ptr<std::mutex> file_lock, std::uint64_t offset)
        : m_file(std::move(file)), m_file_lock(std::move(file_lock)), m_offset(offset), m_landed(offset)
    {}

    // Everything before this offset has been written to the file.
    std::uint64_t landed() const { return m_landed; }

    Task<std::expected<void, IoError>> write(http::Bytes chunk)
    {
        m_pending_bytes += chunk.size();
        m_pending.push_back(std::move(chunk));
        if (m_pending_bytes < PART_WRITE_BUFFER)
            co_return std::expected<void, IoError>();
        co_return co_await write_out();
    }

    Task<std::expected<void, IoError>> flush_and_close()
    {
        if (m_pending_bytes > 0) {
            auto written = co_await write_out();
            if (!written)
                co_return written;
        }
        auto file = m_file;
        auto close = [file] { return file->close(); };
        auto closed = co_await korvel_common::run_blocking(std::move(close));
        if (!closed)
            co_return std::unexpected(std::move(closed).error());
        co_return *closed;
    }

private:
    Task<std::expected<void, IoError>> write_out()
    {
        auto file = m_file;
        std::uint64_t const offset = m_offset;
        m_offset += m_pending_bytes;
        m_pending_bytes = 0;
        // The system serialises writes to one file anyway; taking turns here
        // lets the other parts' writers sleep instead of spinning in the kernel.
        auto write = [file, lock = m_file_lock, offset, pieces = std::exchange(m_pending, {})] {
            std::lock_guard turn(*lock);
            return file->write_all_at(pieces, offset);
        };
        auto written = co_await korvel_common::run_blocking(std::move(write));
        if (!written)
            co_return std::unexpected(std::move(written).error());
        if (*written)
            m_landed = m_offset;
        co_return *written;
    }

    std::shared_ptr<detail::PartFile> m_file;
    std::shared_ptr<std::mutex> m_file_lock;
    std::uint64_t m_offset;
    std::uint64_t m_landed;
    std::vector<http::Bytes> m_pending;
    std::size_t m_pending_bytes = 0;
};

// B: one ranged part, from `start` up to `end` (exclusive).
Task<NetResult<void>> download_part(std::shared_ptr<TransferShared> shared, std::size_t index, std::uint64_t start,
                                    std::uint64_t end, std::optional<http::Response> first)
{
    log::SpanScope span_scope(shared->span);
    auto const strand = co_await asio::this_coro::executor;
    auto& clock = shared->service.clock();
    std::string const& url = shared->url;

    // The part's own handle on the pre-sized scratch file.
    auto scratch = shared->scratch;
    auto open = [scratch] { return detail::PartFile::open_existing(scratch); };
    auto opened = co_await korvel_common::run_blocking(std::move(open));
    if (!opened)
        co_return std::unexpected(io_failure(std::move(opened).error()));
    if (!*opened)
        co_return std::unexpected(io_failure(std::move(*opened).error()));
    PartWriter writer(std::make_shared<detail::PartFile>(std::move(**opened)), shared->file_lock, start);

    std::uint64_t const length = end - start;
    std::uint64_t got = 0;
    std::uint32_t reconnects = 0;
    std::uint32_t resumes = 0;
    SteadyTime last_report = clock.now();

    while (got < length) {
        // A connection: the first answer, or a ranged request for the rest.
        std::optional<http::Response> answer;
        if (first) {
            answer = std::move(first);
            first.reset();
        } else {
            ByteRange const range{start + got, end};
            CO_TRY_ASSIGN(request, build_get_request(url, range));
            CO_TRY_ASSIGN(response, co_await service::send(shared->service, std::move(request)));
            if (!range_response_matches(response, start + got, shared->total)) {
                NetError::IncompleteBody failure{
                    fmt::format("{} (range {}-{} got {})", url, start + got, end, status_with_reason(response.status())),
                    length, got};
                co_return std::unexpected(NetError(std::move(failure)));
            }
            answer = std::move(response);
        }
        auto connection = std::make_shared<detail::Connection>(strand, std::move(*answer));
        detail::ConnectionCloser closer(connection);
        connection->start();

        // Receive in speed windows.
        SteadyTime window_start = clock.now();
        std::uint64_t window_bytes = 0;
        std::uint64_t connection_bytes = 0;
        bool slow = false;
        std::optional<NetError> body_failure;
        while (got < length) {
            SteadyTime const deadline = window_start + SPEED_WINDOW;
            auto item = co_await closer->next(shared->service, deadline);
            if (item) {
                if (!*item) {
                    body_failure = std::move(*item).error();
                    break;
                }
                if (!**item)
                    break; // the body ended
                http::Bytes chunk = std::move(***item);
                std::uint64_t const n = std::min<std::uint64_t>(length - got, chunk.size());
                if (n < chunk.size())
                    chunk.resize(static_cast<std::size_t>(n)); // bytes beyond the range are dropped
                auto written = co_await writer.write(std::move(chunk));
                if (!written)
                    co_return std::unexpected(io_failure(std::move(written).error()));
                shared->mark_landed(index, writer.landed());
                got += n;
                window_bytes += n;
                connection_bytes += n;
                std::uint64_t const so_far = shared->written.fetch_add(n) + n;
                if (shared->progress != nullptr) {
                    auto const now = clock.now();
                    if (now - last_report >= PART_REPORT_INTERVAL) {
                        last_report = now;
                        shared->progress->report(shared->events.get(), so_far, shared->total);
                    }
                }
            }
            // The window test, after a chunk or when the window ran out.
            auto const now = clock.now();
            if (now >= deadline) {
                if (got < length && close_window(window_bytes, reconnects) == WindowVerdict::Reconnect) {
                    slow = true;
                    break;
                }
                window_start = now;
                window_bytes = 0;
            }
        }

        if (got >= length)
            break;
        closer->close();
        if (slow) {
            ++reconnects;
            KORVEL_DEBUG(TARGET, "connection under the speed floor, resuming on a new one",
                         {"url", korvel_common::debug_quote(url)}, {"start", std::to_string(start)},
                         {"end", std::to_string(end)}, {"got", std::to_string(got)},
                         {"reconnects", std::to_string(reconnects)});
            continue;
        }
        // A connection that broke off after it delivered part of the range is
        // resumed from there rather than failing the whole transfer.
        if (connection_bytes > 0 && resumes < MAX_RESUMES) {
            ++resumes;
            KORVEL_DEBUG(TARGET, "connection ended early, resuming from the bytes received",
                         {"url", korvel_common::debug_quote(url)}, {"start", std::to_string(start)},
                         {"end", std::to_string(end)}, {"got", std::to_string(got)},
                         {"resumes", std::to_string(resumes)},
                         {"error", body_failure ? body_failure->display() : std::string("end of body")});
            continue;
        }
        if (body_failure)
            co_return std::unexpected(std::move(*body_failure));
        NetError::IncompleteBody failure{fmt::format("{} (range {}-{})", url, start, end), length, got};
        co_return std::unexpected(NetError(std::move(failure)));
    }

    // Whatever the server still sends beyond the range is not read.
    auto flushed = co_await writer.flush_and_close();
    if (!flushed)
        co_return std::unexpected(io_failure(std::move(flushed).error()));
    if (shared->progress != nullptr)
        shared->progress->report(shared->events.get(), shared->written.load(), shared->total);
    shared->mark_landed(index, writer.landed());
    co_return NetResult<void>();
}

// The digest of the scratch file, computed while the parts arrive: it reads
// back from the page cache, in file order, what the parts have landed without
// a gap from byte 0, one blocking job at a time, so that when the last part
// lands only what lies past the frontier is left to hash. It ends when the
// whole file is hashed, leaving the digest text in `actual`; a read failure
// ends the join like a part failure would.
Task<NetResult<void>> follow_digest(std::shared_ptr<TransferShared> shared, ChecksumAlgorithm algorithm)
{
    struct Follower {
        detail::PartFile file;
        RunningDigest digest = RunningDigest::none();
        std::vector<std::uint8_t> block;
    };
    auto scratch = shared->scratch;
    auto open = [scratch] { return detail::PartFile::open_for_reading(scratch); };
    auto opened = co_await korvel_common::run_blocking(std::move(open));
    if (!opened)
        co_return std::unexpected(io_failure(std::move(opened).error()));
    if (!*opened)
        co_return std::unexpected(io_failure(std::move(*opened).error()));
    // Shared with the job that runs: a job handed to the pool runs to its end
    // even when this coroutine is abandoned meanwhile.
    auto follower = std::make_shared<Follower>();
    follower->file = std::move(**opened);
    follower->digest = RunningDigest::create(algorithm);

    std::uint64_t const total = shared->total;
    std::uint64_t hashed = 0;
    bool verifying = false;
    while (hashed < total) {
        std::uint64_t const frontier = shared->landed_frontier();
        if (frontier == total && !verifying) {
            verifying = true; // every part has landed: what is left is the check
            if (shared->progress != nullptr)
                shared->progress->set_stage(STAGE_VERIFY);
        }
        if (frontier >= hashed + DIGEST_STEP || (frontier == total && hashed < total)) {
            auto step = [follower, from = hashed, to = frontier] {
                return detail::digest_file_range(follower->file, from, to, follower->digest, follower->block);
            };
            auto stepped = co_await korvel_common::run_blocking(std::move(step));
            if (!stepped)
                co_return std::unexpected(io_failure(std::move(stepped).error()));
            if (!*stepped)
                co_return std::unexpected(io_failure(std::move(*stepped).error()));
            hashed = frontier;
            continue;
        }
        // Woken by the next landing. Nothing lands between the frontier test
        // above and this wait (one strand), so no wake-up is lost.
        auto woken = co_await shared->landed_signal->async_wait(asio::as_tuple(asio::use_awaitable));
        (void)woken;
    }
    shared->actual = follower->digest.finish_hex();
    co_return NetResult<void>();
}

// Pre-sizes the scratch file, runs the parts, checks the digest and moves
// the file into place (disarming the guard).
Task<NetResult<void>> run_transfer(std::shared_ptr<TransferShared> shared, std::vector<PlannedPart> const& plan,
                                   std::optional<http::Response>& slot, std::shared_ptr<std::atomic<bool>> stop,
                                   Checksum const& expected, vellaio::Path const& dest, ScratchGuard& guard)
{
    std::uint64_t const total = shared->total;
    // Give the scratch file its full length.
    auto presize = [scratch = shared->scratch, total, stop] { return preallocate_scratch(scratch, total, *stop); };
    auto sized = co_await korvel_common::run_blocking(std::move(presize));
    // A failed blocking job arrives as "background task failed" (kind Other).
    if (!sized)
        co_return std::unexpected(io_failure(std::move(sized).error()));
    if (!*sized)
        co_return std::unexpected(io_failure(std::move(*sized).error()));

    // The parts and the digest side by side on one strand, the first failure
    // stopping the rest.
    auto strand = korvel_common::fresh_strand(co_await asio::this_coro::executor);
    shared->plan = plan;
    for (auto const& part : plan)
        shared->landed.push_back(part.start);
    shared->landed_signal.emplace(strand, asio::steady_timer::time_point::max());
    std::vector<Task<NetResult<void>>> tasks;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::optional<http::Response> body;
        if (plan[i].start == 0) {
            body = std::move(slot);
            slot.reset();
        }
        tasks.push_back(download_part(shared, i, plan[i].start, plan[i].end, std::move(body)));
    }
    tasks.push_back(follow_digest(shared, expected.algorithm()));
    CO_TRY(co_await detail::join_on_strand(strand, std::move(tasks), shared->url));

    std::string const& actual = shared->actual;
    if (!expected.matches(actual)) {
        NetError::HashMismatch mismatch{korvel_common::paths::display(dest), expected.display(), actual};
        co_return std::unexpected(NetError(std::move(mismatch)));
    }

    CO_TRY(co_await vellaio::file::rename(shared->scratch, dest));
    guard.disarm();
    co_return NetResult<void>();
}

} // namespace

std::vector<PlannedPart> plan_parts(std::uint64_t total)
{
    std::uint64_t const parts = total >= FOUR_PARTS_FROM ? 4 : 1;
    std::uint64_t const part_size = total / parts + (total % parts != 0 ? 1 : 0);
    std::vector<PlannedPart> plan;
    for (std::uint64_t i = 0; i < parts; ++i) {
        std::uint64_t const start = i * part_size;
        std::uint64_t const end = std::min(total, (i + 1) * part_size);
        if (start < end)
            plan.push_back(PlannedPart{start, end});
    }
    return plan;
}

WindowVerdict close_window(std::uint64_t window_bytes, std::uint32_t reconnects)
{
    return (window_bytes < SPEED_FLOOR && reconnects < MAX_FLOOR_RECONNECTS) ? WindowVerdict::Reconnect
                                                                           : WindowVerdict::Keep;
}

ScratchGuard::~ScratchGuard()
{
    if (!m_scratch)
        return;
    m_stop->store(true);
    detail::remove_quietly(*m_scratch);
}

Task<NetResult<void>> download_in_parts(service::HttpService service, Events events, std::string url,
                                        vellaio::Path dest, Checksum expected, std::uint64_t total,
                                        DownloadProgress const* progress, http::Response first)
{
    auto& clock = service.clock();
    SteadyTime const started = clock.now();
    auto shared = std::make_shared<TransferShared>(service);
    shared->events = std::move(events);
    shared->url = std::move(url);
    shared->scratch = vellaio::file::scratch_path_for(dest);
    shared->total = total;
    shared->progress = progress;
    shared->span = log::current_span();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    ScratchGuard guard(stop, shared->scratch);
    auto const plan = plan_parts(total);
    std::optional<http::Response> slot(std::move(first));

    auto result = co_await run_transfer(shared, plan, slot, stop, expected, dest, guard);

    double const secs = std::chrono::duration<double>(clock.now() - started).count();
    std::uint64_t const bytes = shared->written.load();
    KORVEL_DEBUG(TARGET, "ranged download ended", {"bytes", std::to_string(bytes)}, {"secs", fmt::format("{}", secs)},
                 {"kib_per_sec", std::to_string(kib_per_sec(bytes, secs))}, {"parts", std::to_string(plan.size())},
                 {"ok", result ? "true" : "false"});
    // The guard deletes the scratch file unless it was moved into place.
    co_return result;
}

} // namespace korvel_net::download
