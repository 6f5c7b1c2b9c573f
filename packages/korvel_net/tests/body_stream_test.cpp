#include "korvel_net/response/progress_stream.hpp"

#include "support.hpp"

#include <korvel_fake_world/raw_server.hpp>

#include <boost/uuid/uuid_io.hpp>

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using response::LabelledProgress;
using response::ProgressTarget;

class RecordingBus final : public response::ProgressBus {
public:
    void emit(LabelledProgress event) const override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<LabelledProgress> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<LabelledProgress> m_events;
};

class RecordingHandle final : public response::ProgressHandle {
public:
    void set_progress(std::uint64_t done, bool grow, std::uint64_t total) override
    {
        calls.push_back({done, grow, total});
    }
    struct Call {
        std::uint64_t done;
        bool grow;
        std::uint64_t total;
        bool operator==(Call const&) const = default;
    };
    std::vector<Call> calls;
};

// What a body read chunk by chunk came to.
struct Read {
    std::string body;
    std::size_t chunks = 0;
    std::optional<NetError> failure;
    std::optional<std::uint64_t> content_length;
};

korvel_common::Task<NetResult<Read>> read_in_chunks(service::HttpService svc, std::string url)
{
    CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), http::Request("GET", std::move(url)), without_retries()));
    Read read;
    read.content_length = response.content_length();
    while (true) {
        auto chunk = co_await response.chunk();
        if (!chunk) {
            read.failure = std::move(chunk).error();
            break;
        }
        if (!*chunk)
            break;
        ++read.chunks;
        read.body.append((*chunk)->begin(), (*chunk)->end());
    }
    co_return read;
}

class BodyStream : public korvel_testing::RuntimeTest {
protected:
    FakeServer server;
    ServiceSetup setup;
    service::HttpService service = make_service(setup);
};

TEST_F(BodyStream, BodiesArriveInOrderWhateverTheirFraming)
{
    std::string const big(3'000'000, 'z');
    server.get("/chunked", [](RecordedRequest const&, Reply& reply) { reply.chunked({"alpha-", "beta-", "gamma"}); });
    server.get("/big", respond(200, big));
    server.get("/longer", [](RecordedRequest const&, Reply& reply) { reply.longer_than_declared("0123456789", 4); });
    server.get("/head-only", respond(304));

    auto read = [&](std::string const& path) {
        auto result = run(read_in_chunks(service, server.url(path)));
        EXPECT_TRUE(result.has_value()) << path << ": " << result.error().display();
        return result.value_or(Read{});
    };
    auto chunked = read("/chunked");
    EXPECT_EQ(chunked.body, "alpha-beta-gamma");
    EXPECT_FALSE(chunked.content_length.has_value());
    EXPECT_FALSE(chunked.failure.has_value());

    auto whole = read("/big");
    EXPECT_EQ(whole.body.size(), big.size());
    EXPECT_EQ(whole.content_length, big.size());

    auto not_modified = read("/head-only");
    EXPECT_EQ(not_modified.body, "");
    EXPECT_EQ(not_modified.content_length, 0u);

    auto longer = read("/longer");
    EXPECT_EQ(longer.body, "0123");
    EXPECT_EQ(longer.content_length, 4u);
    // The surplus stays in the kept connection and spoils the next exchange on
    // it; that one fails as a transport failure and the retry of `send` goes
    // out on a fresh connection.
    EXPECT_EQ(run(status_of(service, http::Request("GET", server.url("/head-only")))), 304);
}

TEST_F(BodyStream, BodyCutShortEndsInATransportError)
{
    server.get("/cut", [](RecordedRequest const&, Reply& reply) { reply.cut_short("only-this", 100); });
    auto cut = run(read_in_chunks(service, server.url("/cut"))).value();
    EXPECT_EQ(cut.body, "only-this");
    ASSERT_TRUE(cut.failure.has_value());
    auto const* transport = cut.failure->as<NetError::TransportError>();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->error.kind(), error::ClientError::Kind::Body);
    EXPECT_TRUE(cut.failure->display().starts_with("error reading response body for url (" + server.url("/cut") + "): "));
}

TEST_F(BodyStream, ResetBeforeAnyAnswerIsATransportError)
{
    RawServer raw([](RawConnection& connection) {
        (void)connection.read_head();
        connection.reset();
    });
    auto result = run(read_in_chunks(service, raw.url("/x")));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::TransportError>());
    EXPECT_TRUE(result.error().display().starts_with("error sending request for url (" + raw.url("/x") + "): "));
}

TEST_F(BodyStream, SlowReaderHoldsTheBodyBackWithoutLosingAByte)
{
    // More than the engine buffers before it stops reading from the socket.
    server.get("/large", [](RecordedRequest const&, Reply& reply) { reply.generated(24 * 1024 * 1024); });
    auto task = [](service::HttpService svc, std::string url) -> korvel_common::Task<NetResult<std::uint64_t>> {
        CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), http::Request("GET", std::move(url))));
        co_await korvel_common::sleep_for(std::chrono::milliseconds(200));
        std::uint64_t total = 0;
        while (true) {
            CO_TRY_ASSIGN(chunk, co_await response.chunk());
            if (!chunk)
                break;
            total += chunk->size();
        }
        co_return total;
    };
    auto total = run(task(service, server.url("/large")));
    ASSERT_TRUE(total.has_value()) << total.error().display();
    EXPECT_EQ(*total, 24u * 1024 * 1024);
}

// Opens a stream on the answer, notes what was announced, reads it to the end.
struct Streamed {
    std::uint64_t total = 0;
    std::optional<boost::uuids::uuid> task_id;
    std::size_t events_at_open = 0;
    std::uint64_t done = 0;
    std::size_t chunks = 0;
};

korvel_common::Task<NetResult<Streamed>> stream_through(service::HttpService svc, std::string url,
                                                        std::optional<ProgressTarget> target,
                                                        std::shared_ptr<RecordingBus const> bus,
                                                        response::ProgressStream::Now now = nullptr)
{
    CO_TRY_ASSIGN(answer, co_await service::send(std::move(svc), http::Request("GET", std::move(url))));
    CO_TRY_ASSIGN(stream, co_await response::stream(std::move(answer), std::move(target), bus));
    if (now)
        stream.now = std::move(now);
    Streamed result;
    result.total = stream.total;
    result.task_id = stream.task_id;
    result.events_at_open = bus ? bus->events().size() : 0;
    while (true) {
        CO_TRY_ASSIGN(chunk, co_await stream.next());
        if (!chunk)
            break;
        ++result.chunks;
    }
    result.done = stream.done;
    co_return result;
}

TEST_F(BodyStream, StreamAnnouncesTheTransferWhereTheTargetSays)
{
    server.get("/sized", respond(200, std::string(1000, 'a')));
    server.get("/unsized", [](RecordedRequest const&, Reply& reply) { reply.chunked({"abc"}); });
    auto const fixed_id = boost::uuids::uuid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

    {
        SCOPED_TRACE("no target: nothing announced, the total still comes from the answer");
        auto bus = std::make_shared<RecordingBus>();
        auto bare = run(stream_through(service, server.url("/sized"), std::nullopt, bus)).value();
        EXPECT_EQ(bare.total, 1000u);
        EXPECT_EQ(bare.done, 1000u);
        EXPECT_FALSE(bare.task_id.has_value());
        EXPECT_TRUE(bus->events().empty());
    }
    {
        SCOPED_TRACE("a task id without a label: nothing announced, no id kept");
        auto bus = std::make_shared<RecordingBus>();
        ProgressTarget id_only;
        id_only.task_id = fixed_id;
        auto unlabelled = run(stream_through(service, server.url("/sized"), id_only, bus)).value();
        EXPECT_FALSE(unlabelled.task_id.has_value());
        EXPECT_TRUE(bus->events().empty());
    }
    {
        SCOPED_TRACE("a label: one event under a fresh id; an unknown length counts as 1");
        auto bus = std::make_shared<RecordingBus>();
        ProgressTarget labelled;
        labelled.label = "Downloading";
        labelled.done_label = "Downloaded";
        auto streamed = run(stream_through(service, server.url("/unsized"), labelled, bus)).value();
        EXPECT_EQ(streamed.events_at_open, 1u);
        EXPECT_EQ(streamed.total, 1u);
        auto events = bus->events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].done, 0u);
        EXPECT_EQ(events[0].label, "Downloading");
        ASSERT_TRUE(streamed.task_id.has_value());
        for (auto const& event : events)
            EXPECT_EQ(event.task_id, *streamed.task_id);
        EXPECT_EQ(events.back().label, "Downloaded");
        EXPECT_EQ(events.back().done, 3u);
    }
    {
        SCOPED_TRACE("a handle wins over the label");
        auto bus = std::make_shared<RecordingBus>();
        auto handle = std::make_shared<RecordingHandle>();
        ProgressTarget handled;
        handled.label = "Downloading";
        handled.handle = handle;
        auto streamed = run(stream_through(service, server.url("/sized"), handled, bus)).value();
        EXPECT_TRUE(bus->events().empty());
        EXPECT_TRUE(streamed.task_id.has_value());
        ASSERT_FALSE(handle->calls.empty());
        EXPECT_EQ(handle->calls.front(), (RecordingHandle::Call{0, true, 1000}));
        EXPECT_EQ(handle->calls.back(), (RecordingHandle::Call{1000, true, 1000}));
    }
}

TEST_F(BodyStream, ReportsAreThrottledToOneEveryFiftyMilliseconds)
{
    server.get("/large", [](RecordedRequest const&, Reply& reply) { reply.generated(4'000'000); });
    {
        SCOPED_TRACE("a frozen clock: the first chunk and the one that completes the body");
        auto handle = std::make_shared<RecordingHandle>();
        ProgressTarget target;
        target.handle = handle;
        auto frozen = [] { return std::chrono::steady_clock::time_point{}; };
        auto streamed = run(stream_through(service, server.url("/large"), target, nullptr, frozen)).value();
        EXPECT_EQ(streamed.done, 4'000'000u);
        EXPECT_EQ(handle->calls.size(), std::min<std::size_t>(streamed.chunks, 2) + 1);
        EXPECT_EQ(handle->calls.back().done, 4'000'000u);
    }
    {
        SCOPED_TRACE("60 ms between chunks: every chunk is reported");
        auto handle = std::make_shared<RecordingHandle>();
        ProgressTarget target;
        target.handle = handle;
        auto ticks = std::make_shared<int>(0);
        auto slow = [ticks] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(60 * ++*ticks); };
        auto streamed = run(stream_through(service, server.url("/large"), target, nullptr, slow)).value();
        EXPECT_EQ(handle->calls.size(), streamed.chunks + 1);
    }
}

} // namespace
} // namespace korvel_net
