// One attempt of a verified download: the request, the status check, the
// choice of the multi-part transfer, and the single stream into a scratch file.

#include "korvel_net/download/parts.hpp"
#include "korvel_net/download/request.hpp"
#include "korvel_net/download/verified.hpp"
#include "part_file.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <vellaio/file/atomic.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/rename.hpp>
#include <vellaio/file/write.hpp>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace korvel_net::download {

namespace {

using korvel_common::Task;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view TARGET = "korvel_net::download";

// A body declared this short is collected in memory (as the stream writer's
// buffer would hold it anyway) and written and moved into place in one
// blocking step, instead of a scratch file opened, written, closed and
// renamed step by step.
constexpr std::uint64_t IN_MEMORY_BODY = 262'144;

// The state of one single stream, owned by the attempt; the body adapter
// that write_stream pulls from refers to it.
struct StreamState {
    explicit StreamState(service::HttpService svc) : service(std::move(svc)) {}
    service::HttpService service;
    std::string const* url = nullptr;
    std::optional<response::ProgressStream> body;
    std::optional<std::uint64_t> total;
    SteadyTime deadline;
    // The byte counter when the current deadline period began.
    std::uint64_t period_start_bytes = 0;
    std::uint64_t bytes = 0;
    RunningDigest digest = RunningDigest::none();
    // The first answer's length when the server serves byte ranges: a body
    // that breaks off after delivering bytes continues from there.
    std::optional<std::uint64_t> resumable_length;
    std::uint64_t connection_bytes = 0;
    std::uint32_t resumes = 0;
};

// Asks for the rest of the body from the byte reached and puts its answer in
// place of the broken one; false when that cannot be done.
Task<bool> resume_stream(StreamState& state)
{
    if (!state.resumable_length || state.connection_bytes == 0 || state.resumes >= MAX_RESUMES ||
        state.bytes >= *state.resumable_length)
        co_return false;
    ByteRange const range{state.bytes, *state.resumable_length};
    auto request = build_get_request(*state.url, range);
    if (!request)
        co_return false;
    auto answer = co_await service::send(state.service, std::move(*request));
    if (!answer || !range_response_matches(*answer, state.bytes, *state.resumable_length))
        co_return false;
    ++state.resumes;
    KORVEL_DEBUG(TARGET, "connection ended early, resuming from the bytes received",
                 {"url", korvel_common::debug_quote(*state.url)}, {"got", std::to_string(state.bytes)},
                 {"resumes", std::to_string(state.resumes)});
    // The progress side carries on where the broken stream stood.
    auto& old = *state.body;
    response::ProgressStream next(std::move(*answer), old.bus, old.total);
    next.label = std::move(old.label);
    next.done_label = std::move(old.done_label);
    next.last_report = old.last_report;
    next.done = old.done;
    next.handle = std::move(old.handle);
    next.task_id = old.task_id;
    next.now = std::move(old.now);
    state.body.reset();
    state.body.emplace(std::move(next));
    state.connection_bytes = 0;
    co_return true;
}

// The chunks that a single stream writes: counted, hashed, and cut off with
// "(timed out)" when a deadline period passes under the speed floor.
class MeteredBody {
public:
    explicit MeteredBody(StreamState& state) : m_state(&state) {}

    Task<std::optional<vellaio::file::StreamItem<NetError>>> next()
    {
        using Item = vellaio::file::StreamItem<NetError>;
        StreamState& state = *m_state;
        while (true) {
            auto item = co_await state.body->next();
            if (!item || !*item) {
                // A break or an early end (short of the declared length) resumes when it can.
                bool const short_end = item && state.resumable_length && state.bytes < *state.resumable_length;
                if (!item || short_end) {
                    bool const resumed = co_await resume_stream(state);
                    if (resumed)
                        continue;
                }
                if (!item)
                    co_return Item(std::unexpected(std::move(item).error()));
                co_return std::nullopt;
            }
            auto const now = state.service.clock().now();
            if (now >= state.deadline) {
                if (!extends_body_deadline(state.bytes - state.period_start_bytes)) {
                    NetError::IncompleteBody late{fmt::format("{} (timed out)", *state.url), state.total.value_or(0),
                                                  state.bytes};
                    co_return Item(std::unexpected(NetError(std::move(late))));
                }
                state.period_start_bytes = state.bytes;
                state.deadline = now + BODY_DEADLINE;
            }
            http::Bytes chunk = std::move(**item);
            state.bytes += chunk.size();
            state.connection_bytes += chunk.size();
            state.digest.update(chunk);
            co_return Item(std::make_shared<http::Bytes const>(std::move(chunk)));
        }
    }

private:
    StreamState* m_state;
};

Task<void> remove_quietly(vellaio::Path path)
{
    auto removed = co_await vellaio::file::remove_file(std::move(path));
    (void)removed;
}

} // namespace

bool extends_body_deadline(std::uint64_t bytes_in_period)
{
    return bytes_in_period >= SPEED_FLOOR * static_cast<std::uint64_t>(BODY_DEADLINE / SPEED_WINDOW);
}

std::uint64_t kib_per_sec(std::uint64_t bytes, double secs)
{
    double const rate = static_cast<double>(bytes) / 1024.0 / std::max(secs, 0.001);
    if (std::isnan(rate) || rate <= 0)
        return 0;
    if (rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

Task<NetResult<void>> download_to_file(service::HttpService service, Events events, std::string url,
                                       vellaio::Path dest, std::optional<Checksum> const* expected,
                                       std::uint64_t expected_size, DownloadProgress const* progress,
                                       AllowMultiPart allow_multi_part)
{
    Checksum const* checksum = (expected != nullptr && expected->has_value()) ? &**expected : nullptr;
    if (progress != nullptr)
        progress->set_stage(STAGE_TRANSFER);
    auto& clock = service.clock();
    SteadyTime const start = clock.now();
    CO_TRY_ASSIGN(request, build_get_request(url));
    CO_TRY_ASSIGN(response, co_await service::send(service, std::move(request)));
    std::string const version = response.version();

    auto const status = response.status();
    if (status < 200 || status > 299) {
        CO_TRY_ASSIGN(body, co_await response.bytes());
        co_return std::unexpected(NetError::http_status(status, url, body));
    }

    auto const declared = response.content_length();
    bool const ranges = accepts_byte_ranges(response.headers());
    if (allow_multi_part == AllowMultiPart::Yes && checksum != nullptr && declared &&
        *declared >= MULTI_PART_MIN_LENGTH && (expected_size == 0 || expected_size == *declared) && ranges) {
        co_return co_await download_in_parts(service, std::move(events), std::move(url), std::move(dest), *checksum,
                                             *declared, progress, std::move(response));
    }

    StreamState state(service);
    state.url = &url;
    state.total = expected_size != 0 ? std::optional<std::uint64_t>(expected_size) : declared;
    state.deadline = start + BODY_DEADLINE;
    if (status == 200 && ranges && declared)
        state.resumable_length = declared;
    if (checksum != nullptr)
        state.digest = RunningDigest::create(checksum->algorithm());
    std::optional<response::ProgressTarget> target;
    if (progress != nullptr)
        target = progress->target();
    CO_TRY_ASSIGN(body, co_await response::stream(std::move(response), std::move(target), events));
    body.now = [svc = service]() { return svc.clock().now(); };
    state.body.emplace(std::move(body));

    auto const scratch = vellaio::file::scratch_path_for(dest);
    MeteredBody metered(state);
    bool const in_memory = declared && *declared <= IN_MEMORY_BODY;
    http::Bytes collected;
    std::expected<void, NetError> written;
    if (in_memory) {
        collected.reserve(static_cast<std::size_t>(*declared));
        while (true) {
            auto item = co_await metered.next();
            if (!item)
                break;
            if (!*item) {
                written = std::unexpected(std::move(*item).error());
                break;
            }
            collected.insert(collected.end(), (**item)->begin(), (**item)->end());
        }
    } else {
        std::optional<std::uint64_t> const size_hint = state.total ? std::max<std::uint64_t>(*state.total, 1) : 1;
        written = co_await vellaio::file::write_stream<NetError>(scratch, size_hint, std::move(metered));
    }
    state.body.reset();

    double const secs = std::chrono::duration<double>(clock.now() - start).count();
    KORVEL_DEBUG(TARGET, "download body ended", {"bytes", std::to_string(state.bytes)},
                 {"secs", fmt::format("{}", secs)}, {"kib_per_sec", std::to_string(kib_per_sec(state.bytes, secs))},
                 {"version", version}, {"remote", "None"}, {"ok", written ? "true" : "false"});
    if (!written)
        co_return std::unexpected(std::move(written).error());

    if (checksum != nullptr) {
        if (progress != nullptr)
            progress->set_stage(STAGE_VERIFY);
        std::string const actual = state.digest.finish_hex();
        if (!checksum->matches(actual)) {
            if (!in_memory)
                co_await remove_quietly(scratch);
            NetError::HashMismatch mismatch{korvel_common::paths::display(dest), checksum->display(), actual};
            co_return std::unexpected(NetError(std::move(mismatch)));
        }
    } else if (state.total && state.bytes != *state.total) {
        if (!in_memory)
            co_await remove_quietly(scratch);
        NetError::IncompleteBody short_body{korvel_common::paths::display(dest), *state.total, state.bytes};
        co_return std::unexpected(NetError(std::move(short_body)));
    }

    if (in_memory) {
        auto place = [scratch, dest, bytes = std::move(collected)] { return detail::place_file(scratch, dest, bytes); };
        auto placed = co_await korvel_common::run_blocking(std::move(place));
        if (!placed)
            co_return std::unexpected(NetError(vellaio::VellaIOError(std::move(placed).error())));
        if (!*placed)
            co_return std::unexpected(NetError(std::move(*placed).error()));
        co_return NetResult<void>();
    }
    auto renamed = co_await vellaio::file::rename(scratch, dest);
    if (!renamed) {
        co_await remove_quietly(scratch);
        co_return std::unexpected(NetError(std::move(renamed).error()));
    }
    co_return NetResult<void>();
}

} // namespace korvel_net::download
