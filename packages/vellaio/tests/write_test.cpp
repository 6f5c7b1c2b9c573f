#include "vellaio/file/write.hpp"

#include "vellaio/file/atomic.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

// A caller's error type: its own failures, or the file layer's carried whole.
struct DownloadError {
    DownloadError(VellaIOError error) : io(std::move(error)) {}
    explicit DownloadError(std::string text) : network(std::move(text)) {}
    std::optional<VellaIOError> io;
    std::string network;
};

// Delivers the given items in order, then its end; counts the pulls.
class ScriptedStream {
public:
    explicit ScriptedStream(std::vector<StreamItem<DownloadError>> items, int* pulls = nullptr)
        : m_items(std::move(items)), m_pulls(pulls)
    {}

    Task<std::optional<StreamItem<DownloadError>>> next()
    {
        if (m_pulls)
            ++*m_pulls;
        KORVEL_DEBUG("test", "pulled");
        if (m_next == m_items.size())
            co_return std::nullopt;
        co_return m_items[m_next++];
    }

private:
    std::vector<StreamItem<DownloadError>> m_items;
    std::size_t m_next = 0;
    int* m_pulls;
};

StreamItem<DownloadError> chunk(std::string_view text)
{
    return std::make_shared<Bytes const>(text.begin(), text.end());
}

StreamItem<DownloadError> chunk_of(std::size_t size, char fill)
{
    return std::make_shared<Bytes const>(size, static_cast<std::uint8_t>(fill));
}

std::vector<fs::path> entries(fs::path const& folder)
{
    std::vector<fs::path> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Write : public korvel_testing::RuntimeTest {
protected:
    Task<std::expected<void, DownloadError>> stream_to(Path target, std::optional<std::uint64_t> hint,
                                                       std::vector<StreamItem<DownloadError>> items, int* pulls = nullptr)
    {
        ScriptedStream stream(std::move(items), pulls);
        co_return co_await write_stream<DownloadError>(std::move(target), hint, std::move(stream));
    }

    korvel_testing::TempDir dir;
};

TEST_F(Write, WriteCreatesOrTruncates)
{
    struct Case {
        char const* name;
        std::optional<std::string> before;
        std::string contents;
    };
    Case const cases[] = {
        {"new file", std::nullopt, "fresh"},
        {"longer file loses its tail", "a much longer old content", "short"},
        {"empty contents empty an existing file", "old", ""},
        {"empty contents create an empty file", std::nullopt, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "t.txt");
        if (c.before)
            korvel_testing::write_text(dir / "t.txt", *c.before);
        auto result = run(write(dir / "t.txt", c.contents));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(korvel_testing::read_text(dir / "t.txt"), c.contents);
    }
    // Owned bytes are moved in.
    ASSERT_TRUE(run(write(dir / "b.bin", Bytes{0, 1, 2})));
    EXPECT_EQ(fs::file_size(dir / "b.bin"), 3u);
}

TEST_F(Write, WriteIntoAMissingFolderFailsAndCreatesNothing)
{
    auto result = run(write(dir / "no-folder/t.txt", "x"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" +
                                            (dir / "no-folder/t.txt").string() + "': No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

TEST_F(Write, WriteOntoAReadOnlyFileFailsAndKeepsIt)
{
    korvel_testing::write_text(dir / "ro.txt", "keep");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    dir.open_to_everyone();
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = runtime.block_on(write(dir / "ro.txt", "new"));
        if (result)
            return 1;
        report(result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "An error occurred whilst accessing path '" + (dir / "ro.txt").string() +
                                  "': Permission denied (os error 13)");
    EXPECT_EQ(korvel_testing::read_text(dir / "ro.txt"), "keep");
}

TEST_F(Write, BufferCapacityFollowsTheHint)
{
    struct Case {
        std::optional<std::uint64_t> hint;
        std::size_t capacity;
    };
    Case const cases[] = {
        {std::nullopt, 65536}, {0, 65536},           {1, 16384},           {16384, 16384},
        {16385, 16385},        {262143, 262143},     {262144, 262144},     {10000000, 262144},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.hint ? std::to_string(*c.hint) : "none");
        EXPECT_EQ(stream_buffer_capacity(c.hint), c.capacity);
    }
}

TEST_F(Write, StreamWritesExactlyTheDeliveredBytes)
{
    std::string const big(300 * 1024, 'b');
    struct Case {
        char const* name;
        std::optional<std::uint64_t> hint;
        std::vector<StreamItem<DownloadError>> items;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({"a stream that ends at once", std::nullopt, {}, ""});
    cases.push_back({"empty chunks add nothing", 4, {chunk("ab"), chunk(""), chunk("cd"), chunk("")}, "abcd"});
    cases.push_back({"one chunk larger than the buffer", std::nullopt, {chunk(big)}, big});
    cases.push_back({"hint far above the bytes", 10000000, {chunk("tiny")}, "tiny"});
    // Small chunks fill the buffer, a large one goes straight to the file behind them.
    std::string mixed = std::string(10000, 'x') + std::string(20000, 'y') + big + "z";
    cases.push_back({"small, small, large, small", 1,
                     {chunk(std::string(10000, 'x')), chunk(std::string(20000, 'y')), chunk(big), chunk("z")},
                     mixed});
    std::string many;
    std::vector<StreamItem<DownloadError>> pieces;
    for (int i = 0; i < 200; ++i) {
        std::string piece(1000 + i, static_cast<char>('a' + i % 26));
        many += piece;
        pieces.push_back(chunk(piece));
    }
    cases.push_back({"many chunks across several buffers", 16384, pieces, many});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::write_text(dir / "target.bin", "old content");
        auto result = run(stream_to(dir / "target.bin", c.hint, c.items));
        ASSERT_TRUE(result) << result.error().io->display();
        EXPECT_EQ(korvel_testing::read_text(dir / "target.bin"), c.expected);
        EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"target.bin"});
    }
}

TEST_F(Write, StreamErrorComesBackUnchangedAndTheTargetStays)
{
    korvel_testing::write_text(dir / "target.bin", "old");
    std::vector<StreamItem<DownloadError>> items{chunk_of(100000, 'a'), chunk("b"),
                                                 std::unexpected(DownloadError(std::string("connection reset"))),
                                                 chunk("never")};
    int pulls = 0;
    auto result = run(stream_to(dir / "target.bin", std::nullopt, items, &pulls));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().io);
    EXPECT_EQ(result.error().network, "connection reset");
    EXPECT_EQ(pulls, 3);
    EXPECT_EQ(korvel_testing::read_text(dir / "target.bin"), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"target.bin"});
}

TEST_F(Write, StreamIntoAMissingFolderNeverPullsAndNamesNoPath)
{
    int pulls = 0;
    auto result = run(stream_to(dir / "no-folder/target.bin", std::nullopt, {chunk("x")}, &pulls));
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().io);
    ASSERT_NE(result.error().io->as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(result.error().io->display(), "No such file or directory (os error 2)");
    EXPECT_EQ(pulls, 0);
    EXPECT_FALSE(fs::exists(dir / "no-folder"));
}

TEST_F(Write, StreamRenameFailureNamesTheScratchFileAndRemovesIt)
{
    // A folder in the target's place refuses the rename.
    fs::create_directories(dir / "target.bin/inside");
    auto result = run(stream_to(dir / "target.bin", std::nullopt, {chunk("x")}));
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().io);
    auto const* failure = result.error().io->as<VellaIOError::PathIOError>();
    ASSERT_NE(failure, nullptr);
    auto const scratch = fs::path(failure->path).filename().string();
    EXPECT_TRUE(scratch.starts_with(".target.bin.")) << scratch;
    EXPECT_TRUE(scratch.ends_with(".tmp")) << scratch;
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"target.bin"});
    EXPECT_TRUE(fs::is_directory(dir / "target.bin/inside"));
}

TEST_F(Write, StreamOntoAReadOnlyTargetKeepsIt)
{
    korvel_testing::write_text(dir / "target.bin", "keep");
    fs::permissions(dir / "target.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto result = run(stream_to(dir / "target.bin", std::nullopt, {chunk("new")}));
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().io);
    auto const* failure = result.error().io->as<VellaIOError::PathIOError>();
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(fs::path(failure->path).filename().string().starts_with(".target.bin."));
    EXPECT_EQ(korvel_testing::read_text(dir / "target.bin"), "keep");
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"target.bin"});
}

TEST_F(Write, StreamSpanRecordsTheHintAndNestsWhatHappensInside)
{
    korvel_testing::LogCapture capture("debug");
    auto const target = dir / "t.bin";
    ASSERT_TRUE(run(stream_to(target, std::nullopt, {chunk_of(200000, 'a'), chunk_of(200000, 'b')})));
    ASSERT_TRUE(run(stream_to(target, 4096, {})));
    auto const lines = capture.lines();
    auto const none = "write_stream{size_hint=None path=" + target.string() + "}: test: pulled";
    auto const some = "write_stream{size_hint=Some(4096) path=" + target.string() + "}: test: pulled";
    // Three pulls for the first stream, each inside the span even after writes resumed elsewhere.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), none), 3) << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), some), 1) << testing::PrintToString(lines);
}

// Delivers its chunks, then opens the gate and stalls until it is abandoned.
class StallingStream {
public:
    StallingStream(std::vector<StreamItem<DownloadError>> items, boost::asio::steady_timer& gate)
        : m_items(std::move(items)), m_gate(gate)
    {}

    Task<std::optional<StreamItem<DownloadError>>> next()
    {
        if (m_next < m_items.size())
            co_return m_items[m_next++];
        m_gate.cancel();
        boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                        boost::asio::steady_timer::time_point::max());
        // Cancelled when the write is abandoned: the wait throws and the write unwinds.
        co_await never.async_wait(boost::asio::use_awaitable);
        co_return std::nullopt;
    }

private:
    std::vector<StreamItem<DownloadError>> m_items;
    std::size_t m_next = 0;
    boost::asio::steady_timer& m_gate;
};

Task<void> wait_for_gate(boost::asio::steady_timer& gate)
{
    (void)co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

TEST_F(Write, StreamAbandonedMidwayLeavesItsScratchFileAndTheTarget)
{
    using namespace boost::asio::experimental::awaitable_operators;
    korvel_testing::write_text(dir / "t.bin", "old");
    auto race = [&]() -> Task<void> {
        boost::asio::steady_timer gate(co_await boost::asio::this_coro::executor,
                                       boost::asio::steady_timer::time_point::max());
        StallingStream stream({chunk_of(100000, 'a'), chunk("b")}, gate);
        auto writing = write_stream<DownloadError>(dir / "t.bin", std::nullopt, std::move(stream));
        auto stalled = wait_for_gate(gate);
        auto winner = co_await korvel_common::on_strand(std::move(writing) || std::move(stalled));
        EXPECT_EQ(winner.index(), 1u);
    };
    // One strand, so the gate is only ever touched from one thread at a time.
    auto strand = boost::asio::make_strand(runtime.executor());
    run(boost::asio::co_spawn(strand, race(), boost::asio::use_awaitable));
    auto const names = entries(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].string().starts_with(".t.bin.")) << names[0];
    EXPECT_EQ(names[1], "t.bin");
    EXPECT_EQ(korvel_testing::read_text(dir / "t.bin"), "old");
}

TEST_F(Write, NothingIsRecordedAtInfoLevel)
{
    korvel_testing::LogCapture capture("info");
    ASSERT_TRUE(run(write(dir / "t.txt", "x")));
    ASSERT_TRUE(run(stream_to(dir / "t.bin", std::nullopt, {chunk("x")})));
    EXPECT_TRUE(capture.lines().empty());
}

} // namespace
} // namespace vellaio::file
