#include "korvel_net/download/parts.hpp"

#include "download_support.hpp"
#include "korvel_net/download/verified.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_fake_world/raw_server.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace korvel_net::download {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using korvel_testing::read_text;
using korvel_testing::write_text;

constexpr std::uint64_t MIB = 1'048'576;

// What a request asked for.
struct Asked {
    // The Range header value, empty when there was none.
    std::string range;
    std::uint64_t from = 0;
    std::optional<std::uint64_t> last;
};

// A file server on a raw socket, so that every byte of an answer is ours:
// correct ranged answers by default, and per first byte a scripted answer for
// the first few requests that ask from there.
class RangeServer {
public:
    // Answers one request; false ends the connection (a reset once the script returns).
    using Script = std::function<bool(RawConnection&, Asked const&)>;

    explicit RangeServer(std::string body, std::string accept_ranges = "bytes")
        : m_body(std::make_shared<std::string const>(std::move(body)))
        , m_accept_ranges(std::move(accept_ranges))
        , m_server([this](RawConnection& connection) { serve(connection); })
    {}

    std::string url() const { return m_server.url("/file.bin"); }
    std::string const& body() const { return *m_body; }

    // The next `times` requests that ask from byte `from` (0 for the unranged one) run `script`.
    void script_from(std::uint64_t from, Script script, std::size_t times = 1)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[from] = {std::move(script), times};
    }
    // Sends answers in pieces of 64 KiB at about this rate.
    void throttle(std::uint64_t bytes_per_second) { m_rate.store(bytes_per_second); }

    // The Range headers in arrival order, "" for a request without one.
    std::vector<std::string> ranges() const
    {
        std::lock_guard lock(m_mutex);
        return m_ranges;
    }

    // The regular answer: 200 with the whole file, or 206 with the asked slice
    // (of `served` in place of the file, when given).
    bool answer(RawConnection& connection, Asked const& asked, std::optional<std::size_t> send_only = std::nullopt,
                std::string const* served = nullptr)
    {
        std::string const& body = served != nullptr ? *served : *m_body;
        std::uint64_t const size = body.size();
        std::string head;
        std::string_view slice;
        if (asked.range.empty()) {
            head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nAccept-Ranges: {}\r\n\r\n", size, m_accept_ranges);
            slice = body;
        } else {
            std::uint64_t const last = std::min(asked.last.value_or(size - 1), size - 1);
            slice = std::string_view(body).substr(asked.from, last - asked.from + 1);
            head = fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Length: {}\r\nContent-Range: bytes {}-{}/{}\r\n"
                               "Accept-Ranges: {}\r\n\r\n",
                               slice.size(), asked.from, last, size, m_accept_ranges);
        }
        connection.send(head);
        if (send_only)
            slice = slice.substr(0, *send_only);
        return send_body(connection, slice) && !send_only;
    }

    bool send_body(RawConnection& connection, std::string_view bytes) const
    {
        while (!bytes.empty()) {
            std::size_t const piece = std::min<std::size_t>(bytes.size(), 64 * 1024);
            connection.send(bytes.substr(0, piece));
            bytes.remove_prefix(piece);
            if (auto rate = m_rate.load(); rate > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(piece * 1'000'000 / rate));
        }
        return true;
    }

private:
    void serve(RawConnection& connection)
    {
        while (true) {
            std::string const head = connection.read_head();
            if (head.empty())
                return;
            Asked asked;
            std::string lower = head;
            std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (auto at = lower.find("\r\nrange: "); at != std::string::npos) {
                auto const end = head.find("\r\n", at + 2);
                asked.range = head.substr(at + 9, end - at - 9);
                std::istringstream in(asked.range.substr(6));
                char dash = 0;
                std::uint64_t last = 0;
                in >> asked.from >> dash;
                if (in >> last)
                    asked.last = last;
            }
            Script script;
            {
                std::lock_guard lock(m_mutex);
                m_ranges.push_back(asked.range);
                if (auto found = m_scripts.find(asked.from); found != m_scripts.end() && found->second.second > 0) {
                    script = found->second.first;
                    --found->second.second;
                }
            }
            bool const go_on = script ? script(connection, asked) : answer(connection, asked);
            if (!go_on)
                return;
        }
    }

    std::shared_ptr<std::string const> m_body;
    std::string m_accept_ranges;
    std::atomic<std::uint64_t> m_rate{0};
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::pair<Script, std::size_t>> m_scripts;
    std::vector<std::string> m_ranges;
    RawServer m_server;
};

// Scripts for the faults a part must survive or report.
RangeServer::Script stall_after(RangeServer& server, std::size_t bytes)
{
    return [&server, bytes](RawConnection& connection, Asked const& asked) {
        server.answer(connection, asked, bytes);
        connection.stay_silent(20s);
        return false;
    };
}
RangeServer::Script cut_after(RangeServer& server, std::size_t bytes)
{
    return [&server, bytes](RawConnection& connection, Asked const& asked) {
        server.answer(connection, asked, bytes);
        // Let the client read what was sent before the reset, which would drop it.
        connection.stay_silent(30ms);
        return false;
    };
}
std::string sha256_of(std::string const& bytes)
{
    auto digest = RunningDigest::create(ChecksumAlgorithm::Sha256);
    digest.update(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
    return digest.finish_hex();
}

// The regular answer after a pause, so that the other parts land first.
RangeServer::Script late(RangeServer& server, std::chrono::milliseconds pause)
{
    return [&server, pause](RawConnection& connection, Asked const& asked) {
        std::this_thread::sleep_for(pause);
        return server.answer(connection, asked);
    };
}
// A correct head with the bytes of another file of the same length.
RangeServer::Script other_bytes(RangeServer& server, std::shared_ptr<std::string const> other)
{
    return [&server, other](RawConnection& connection, Asked const& asked) {
        return server.answer(connection, asked, std::nullopt, other.get());
    };
}
RangeServer::Script raw_answer(std::string head, std::string body = "")
{
    return [head = std::move(head), body = std::move(body)](RawConnection& connection, Asked const&) {
        connection.send(head + body);
        return true;
    };
}

// The first bytes of the ranged requests that ask up to `last`, in arrival order.
std::vector<std::uint64_t> resumed_from(std::vector<std::string> const& ranges, std::uint64_t last)
{
    std::vector<std::uint64_t> starts;
    std::string const suffix = "-" + std::to_string(last);
    for (auto const& range : ranges)
        if (range.starts_with("bytes=") && range.ends_with(suffix))
            starts.push_back(std::stoull(range.substr(6, range.size() - 6 - suffix.size())));
    return starts;
}

std::size_t lines_with(korvel_testing::LogCapture const& log, std::string_view text)
{
    auto const lines = log.lines();
    return static_cast<std::size_t>(
        std::ranges::count_if(lines, [&](std::string const& line) { return line.find(text) != std::string::npos; }));
}

class MultiPart : public korvel_testing::RuntimeTest {
protected:
    NetResult<void> download(std::string url, std::optional<Checksum> expected, std::uint64_t expected_size = 0,
                             std::shared_ptr<RecordingHandle> handle = nullptr)
    {
        DownloadRequest request;
        request.url = std::move(url);
        request.dest = dest;
        request.expected = std::move(expected);
        request.expected_size = expected_size;
        if (handle) {
            request.progress.emplace();
            request.progress->handle = std::move(handle);
        }
        return run(download_verified(service, bus, std::move(request)));
    }
    // One attempt only.
    NetResult<void> attempt(std::string url, std::optional<Checksum> expected,
                            AllowMultiPart allow = AllowMultiPart::Yes)
    {
        return run(download_to_file(service, bus, std::move(url), dest, &expected, 0, nullptr, allow));
    }

    // Speed windows of 1 s real time: long enough that no healthy connection
    // falls under the floor on a slow machine, short enough for the stall tests.
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>(10);
    service::HttpService service = make_download_service(clock, 5s);
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    korvel_testing::TempDir dir;
    std::filesystem::path dest = dir / "file.bin";
};

TEST_F(MultiPart, SixteenMebibytesArriveInFourPartsWithExactlyThreeRangedRequests)
{
    RangeServer server(payload(16 * MIB));
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto handle = std::make_shared<RecordingHandle>();
    auto result = download(server.url(), Checksum::sha1(sha1_of(server.body())), 0, handle);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});

    auto ranges = server.ranges();
    std::ranges::sort(ranges);
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=12582912-16777215", "bytes=4194304-8388607",
                                                "bytes=8388608-12582911"}));
    EXPECT_EQ(lines_with(log, "ranged download ended bytes=16777216"), 1u);
    EXPECT_EQ(lines_with(log, "parts=4 ok=true"), 1u);

    // No opening report; the last end-of-part report carries the whole count.
    EXPECT_EQ(handle->stages(), (std::vector<std::uint8_t>{STAGE_TRANSFER, STAGE_VERIFY}));
    auto const reports = handle->reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().done, 0u);
    EXPECT_EQ(std::ranges::max(reports, {}, &RecordingHandle::Report::done).done, 16 * MIB);
    for (auto const& report : reports)
        EXPECT_EQ(report.total, 16 * MIB);
}

TEST_F(MultiPart, OnlyLargeFilesWithADigestFromRangeServersOnAttemptsOneAndTwoGoMultiPart)
{
    struct Case {
        char const* name;
        std::uint64_t size;
        std::string accept_ranges;
        bool digest;
        std::uint64_t expected_size;
        AllowMultiPart allow;
        bool multi_part;
    };
    Case const cases[] = {
        {"exactly 1 MiB, unit in capitals", MIB, "BYTES", true, 0, AllowMultiPart::Yes, true},
        {"one byte under 1 MiB", MIB - 1, "bytes", true, 0, AllowMultiPart::Yes, false},
        {"more than one unit", 2 * MIB, "bytes, none", true, 0, AllowMultiPart::Yes, false},
        {"expected size differs from the length", 2 * MIB, "bytes", true, 2 * MIB + 1, AllowMultiPart::Yes, false},
        {"expected size equals the length", 2 * MIB, "bytes", true, 2 * MIB, AllowMultiPart::Yes, true},
        {"no digest", 2 * MIB, "bytes", false, 0, AllowMultiPart::Yes, false},
        {"third attempt", 2 * MIB, "bytes", true, 0, AllowMultiPart::No, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RangeServer server(payload(c.size, 7), c.accept_ranges);
        korvel_testing::LogCapture log("korvel_net::download=debug");
        std::optional<Checksum> expected;
        if (c.digest)
            expected = Checksum::sha1(sha1_of(server.body()));
        auto result = run(download_to_file(service, bus, server.url(), dest, &expected, c.expected_size, nullptr,
                                           c.allow));
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(read_text(dest), server.body());
        EXPECT_EQ(lines_with(log, "ranged download ended"), c.multi_part ? 1u : 0u);
        EXPECT_EQ(lines_with(log, "download body ended"), c.multi_part ? 0u : 1u);
        // One part reads the first answer and asks for nothing more.
        EXPECT_EQ(server.ranges(), std::vector<std::string>{""});
    }
}

TEST_F(MultiPart, ARangedAnswerThatIsNotTheAskedRangeFailsTheAttemptWithItsStatus)
{
    std::uint64_t const total = 16 * MIB;
    struct Case {
        char const* name;
        std::string head;
        std::string shown_status;
    };
    Case const cases[] = {
        {"range ignored", fmt::format("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), "200 OK"},
        {"other first byte",
         fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\nContent-Range: bytes 1-8388607/{}\r\n\r\n",
                     total),
         "206 Partial Content"},
        {"unknown total",
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\nContent-Range: bytes 4194304-8388607/*\r\n\r\n",
         "206 Partial Content"},
        {"unit in capitals",
         fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\nContent-Range: Bytes 4194304-8388607/{}\r\n\r\n",
                     total),
         "206 Partial Content"},
    };
    std::string const body = payload(total, 3);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dest, "old");
        RangeServer server(body);
        server.script_from(4'194'304, raw_answer(c.head));
        auto result = attempt(server.url(), Checksum::sha1(sha1_of(body)));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().is<NetError::IncompleteBody>());
        EXPECT_EQ(result.error().display(),
                  fmt::format("{} (range 4194304-8388608 got {}) ended after 0 of 4194304 bytes", server.url(),
                              c.shown_status));
        EXPECT_EQ(read_text(dest), "old");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
    }
}

TEST_F(MultiPart, AServerThatIgnoresRangesIsServedByTheSingleStreamOfTheThirdAttempt)
{
    RangeServer server(payload(16 * MIB, 5));
    for (std::uint64_t from : {4'194'304ull, 8'388'608ull, 12'582'912ull})
        server.script_from(from, raw_answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), 100);
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = download(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
    EXPECT_EQ(lines_with(log, "download failed, retrying: "), 2u);
    EXPECT_EQ(lines_with(log, "got 200 OK) ended after 0 of 4194304 bytes"), 2u);
    EXPECT_EQ(lines_with(log, "ranged download ended"), 2u);
    EXPECT_EQ(lines_with(log, "download body ended"), 1u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
}

TEST_F(MultiPart, AStalledConnectionContinuesFromTheFirstByteNotYetWritten)
{
    RangeServer server(payload(16 * MIB, 9));
    server.script_from(4'194'304, stall_after(server, 100'000));
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = download(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
    auto const ranges = server.ranges();
    EXPECT_EQ(std::ranges::count(ranges, "bytes=4294304-8388607"), 1);
    EXPECT_EQ(lines_with(log, "connection under the speed floor, resuming on a new one"), 1u);
    EXPECT_EQ(lines_with(log, "start=4194304 end=8388608 got=100000 reconnects=1"), 1u);
}

TEST_F(MultiPart, TheDigestIsRightWhateverOrderThePartsLandIn)
{
    struct Case {
        char const* name;
        std::uint64_t late_from;
    };
    Case const cases[] = {
        {"the first part lands last", 0},
        {"a middle part lands last", 8'388'608},
        {"the last part lands last", 12'582'912},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RangeServer server(payload(16 * MIB + 5, 37));
        server.script_from(c.late_from, late(server, 150ms));
        auto handle = std::make_shared<RecordingHandle>();
        auto result = download(server.url(), Checksum::sha256(sha256_of(server.body())), 0, handle);
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(read_text(dest), server.body());
        EXPECT_EQ(handle->stages(), (std::vector<std::uint8_t>{STAGE_TRANSFER, STAGE_VERIFY}));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
    }
}

// A part that continues on a new connection writes on from the first byte it
// does not hold; the digest covers exactly the bytes in the file, so a
// continuation with other bytes is caught like any other wrong content.
TEST_F(MultiPart, APartContinuedOnANewConnectionKeepsTheDigestTrue)
{
    struct Case {
        char const* name;
        std::uint64_t part_start;
        bool other_bytes_on_resume;
        bool ok;
    };
    Case const cases[] = {
        {"first part resumed with the same bytes", 0, false, true},
        {"middle part resumed with the same bytes", 8'388'608, false, true},
        {"first part resumed with other bytes", 0, true, false},
        {"middle part resumed with other bytes", 8'388'608, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dest);
        write_text(dest, "old");
        RangeServer server(payload(16 * MIB, 41));
        auto other = std::make_shared<std::string const>(payload(16 * MIB, 43));
        // The part stalls after 100,000 bytes and continues from there on a new connection.
        server.script_from(c.part_start, stall_after(server, 100'000));
        if (c.other_bytes_on_resume)
            server.script_from(c.part_start + 100'000, other_bytes(server, other));
        korvel_testing::LogCapture log("korvel_net::download=debug");
        auto result = attempt(server.url(), Checksum::sha1(sha1_of(server.body())));
        EXPECT_EQ(lines_with(log, fmt::format("start={} end={} got=100000 reconnects=1", c.part_start,
                                              c.part_start + 4 * MIB)),
                  1u);
        if (c.ok) {
            ASSERT_TRUE(result.has_value()) << result.error().display();
            EXPECT_EQ(read_text(dest), server.body());
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
            continue;
        }
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.error().is<NetError::HashMismatch>()) << result.error().debug();
        std::string const prefix = korvel_common::paths::display(dest) + " has SHA-1 ";
        EXPECT_TRUE(result.error().display().starts_with(prefix)) << result.error().display();
        EXPECT_TRUE(result.error().display().ends_with(", expected SHA-1 " + sha1_of(server.body())));
        EXPECT_EQ(read_text(dest), "old");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
        EXPECT_EQ(lines_with(log, "parts=4 ok=false"), 1u);
    }
}

TEST_F(MultiPart, AfterThreeReconnectsAStalledPartStaysOnItsConnectionUntilItFails)
{
    clock = std::make_shared<FastClock>(100);
    service = make_download_service(clock, 2s);
    RangeServer server(payload(2 * MIB, 11));
    server.script_from(0, stall_after(server, 0), 4);
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = attempt(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_FALSE(result.has_value());
    // The client's read time-out ends the last connection.
    EXPECT_TRUE(result.error().is<NetError::TransportError>()) << result.error().debug();
    EXPECT_EQ(server.ranges(), (std::vector<std::string>{"", "bytes=0-2097151", "bytes=0-2097151", "bytes=0-2097151"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(lines_with(log, fmt::format("got=0 reconnects={}", n)), 1u) << n;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST_F(MultiPart, AConnectionCutMidBodyResumesFromTheBytesItDelivered)
{
    RangeServer server(payload(16 * MIB, 13));
    server.script_from(8'388'608, cut_after(server, 300'000));
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = download(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
    // The part asked once from its start, then once from the first byte it did
    // not hold (what arrived before the reset, at most the 300,000 bytes sent).
    auto const starts = resumed_from(server.ranges(), 12'582'911);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], 8'388'608u);
    EXPECT_GT(starts[1], 8'388'608u);
    EXPECT_LE(starts[1], 8'688'608u);
    EXPECT_EQ(lines_with(log, "connection ended early, resuming from the bytes received"), 1u);
    EXPECT_EQ(lines_with(log, "download failed, retrying"), 0u);
}

TEST_F(MultiPart, ASingleStreamCutMidBodyResumesWhenTheServerServesRanges)
{
    RangeServer server(payload(600'000, 17));
    server.script_from(0, cut_after(server, 250'000));
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = download(server.url(), std::nullopt);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
    auto const ranges = server.ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    auto const starts = resumed_from(ranges, 599'999);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_GT(starts[0], 0u);
    EXPECT_LE(starts[0], 250'000u);
    EXPECT_EQ(lines_with(log, "download failed, retrying"), 0u);
}

TEST_F(MultiPart, ARangeThatEndsBeforeDeliveringAnythingIsAnIncompleteBody)
{
    std::uint64_t const total = 16 * MIB;
    RangeServer server(payload(total, 19));
    server.script_from(4'194'304, raw_answer(fmt::format(
                                      "HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\nContent-Range: bytes 4194304-8388607/{}\r\n\r\n",
                                      total)));
    auto result = attempt(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              fmt::format("{} (range 4194304-8388608) ended after 0 of 4194304 bytes", server.url()));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST_F(MultiPart, ADigestMismatchAfterAllPartsLeavesTheOldDestinationAndNoScratch)
{
    RangeServer server(payload(16 * MIB, 23));
    write_text(dest, "old");
    std::string const sha256 = std::string(64, 'a');
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto result = attempt(server.url(), Checksum::sha256(sha256));
    ASSERT_FALSE(result.has_value());
    auto const shown = result.error().display();
    std::string const prefix = korvel_common::paths::display(dest) + " has SHA-1 ";
    EXPECT_TRUE(shown.starts_with(prefix)) << shown;
    EXPECT_TRUE(shown.ends_with(", expected SHA-256 " + sha256)) << shown;
    EXPECT_EQ(shown.size(), prefix.size() + 64 + std::string(", expected SHA-256 ").size() + 64);
    EXPECT_EQ(read_text(dest), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(lines_with(log, "parts=4 ok=false"), 1u);
}

TEST_F(MultiPart, OnePartFailingStopsTheOthersAtOnce)
{
    std::uint64_t const total = 16 * MIB;
    RangeServer server(payload(total, 29));
    server.script_from(4'194'304, stall_after(server, 1000));
    server.script_from(12'582'912, raw_answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    korvel_testing::LogCapture log("korvel_net::download=debug");
    auto const started = std::chrono::steady_clock::now();
    auto result = attempt(server.url(), Checksum::sha1(sha1_of(server.body())));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().display().find("(range 12582912-16777216 got 200 OK)") != std::string::npos);
    // The stalled part neither waits out its window nor reconnects.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(std::ranges::count(server.ranges(), "bytes=4195304-8388607"), 0);
    EXPECT_EQ(lines_with(log, "parts=4 ok=false"), 1u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST_F(MultiPart, AnAbandonedDownloadLeavesNothingBehind)
{
    using namespace boost::asio::experimental::awaitable_operators;
    // Real time: the stalled parts keep waiting out their 10-second windows.
    clock = std::make_shared<FastClock>(1);
    service = make_download_service(clock, 20s);
    RangeServer server(payload(16 * MIB, 31));
    server.script_from(0, stall_after(server, 5000));
    server.script_from(4'194'304, stall_after(server, 5000));
    DownloadRequest request;
    request.url = server.url();
    request.dest = dest;
    request.expected = Checksum::sha1(sha1_of(server.body()));
    auto raced = [&]() -> korvel_common::Task<void> {
        auto transfer = download_verified(service, bus, std::move(request));
        auto give_up = korvel_common::sleep_for(150ms);
        auto outcome = co_await korvel_common::on_strand(std::move(transfer) || std::move(give_up));
        EXPECT_EQ(outcome.index(), 1u);
    };
    run(raced());
    // A pre-sizing job that was still running deletes what it made when it ends.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

TEST(ScratchFile, PresizingGivesTheFullLengthAndAStoppedTransferDeletesIt)
{
    korvel_testing::TempDir dir;
    auto const scratch = dir / ".x.tmp";
    std::atomic<bool> stop{false};
    ASSERT_TRUE(preallocate_scratch(scratch, 5 * MIB + 3, stop).has_value());
    EXPECT_EQ(std::filesystem::file_size(scratch), 5 * MIB + 3);

    stop = true;
    ASSERT_TRUE(preallocate_scratch(scratch, 10, stop).has_value());
    EXPECT_FALSE(std::filesystem::exists(scratch));

    auto const missing_folder = dir / "missing" / ".y.tmp";
    stop = false;
    auto failed = preallocate_scratch(missing_folder, 10, stop);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "No such file or directory (os error 2)");
}

TEST(ScratchFile, AnArmedGuardDeletesAndSetsTheStopFlagADisarmedOneLeavesTheFile)
{
    korvel_testing::TempDir dir;
    write_text(dir / "a", "x");
    write_text(dir / "b", "x");
    auto stop_a = std::make_shared<std::atomic<bool>>(false);
    auto stop_b = std::make_shared<std::atomic<bool>>(false);
    {
        ScratchGuard armed(stop_a, dir / "a");
        ScratchGuard disarmed(stop_b, dir / "b");
        disarmed.disarm();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_TRUE(stop_a->load());
    EXPECT_TRUE(std::filesystem::exists(dir / "b"));
    EXPECT_FALSE(stop_b->load());
}

// The body of the killed child below; it runs only when the parent sets the variables.
TEST(DownloadKillChild, DownloadsUntilKilled)
{
    char const* url = std::getenv("KORVEL_DOWNLOAD_CHILD_URL");
    char const* dest = std::getenv("KORVEL_DOWNLOAD_CHILD_DEST");
    char const* sha1 = std::getenv("KORVEL_DOWNLOAD_CHILD_SHA1");
    if (url == nullptr || dest == nullptr || sha1 == nullptr)
        GTEST_SKIP() << "runs only as the child of KillingTheProcessMidDownloadLeavesNothingAtTheDestination";
    korvel_common::Runtime runtime;
    auto service = service::HttpService::create(service::NetConfig::built_in());
    ASSERT_TRUE(service.has_value());
    DownloadRequest request;
    request.url = url;
    request.dest = dest;
    request.expected = Checksum::sha1(sha1);
    auto result = runtime.block_on(download_verified(*service, nullptr, std::move(request)));
    // Reaching here means the parent did not kill us in time.
    std::_Exit(result ? 10 : 11);
}

TEST_F(MultiPart, KillingTheProcessMidDownloadLeavesNothingAtTheDestinationAndTheNextRunSucceeds)
{
    RangeServer server(payload(8 * MIB, 37));
    server.throttle(2 * MIB);
    std::string const sha1 = sha1_of(server.body());

    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    environment.push_back("KORVEL_DOWNLOAD_CHILD_URL=" + server.url());
    environment.push_back("KORVEL_DOWNLOAD_CHILD_DEST=" + dest.string());
    environment.push_back("KORVEL_DOWNLOAD_CHILD_SHA1=" + sha1);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=DownloadKillChild.DownloadsUntilKilled";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execve(self.c_str(), argv.data(), envp.data());
        std::_Exit(12);
    }
    // Kill it once the transfer is writing into its scratch file.
    auto const deadline = std::chrono::steady_clock::now() + 20s;
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        for (auto const& name : names_in(dir.path()))
            writing = writing || name.starts_with(".file.bin.");
    }
    std::this_thread::sleep_for(300ms);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
    EXPECT_FALSE(std::filesystem::exists(dest));

    server.throttle(0);
    auto result = download(server.url(), Checksum::sha1(sha1));
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(read_text(dest), server.body());
}

} // namespace
} // namespace korvel_net::download
