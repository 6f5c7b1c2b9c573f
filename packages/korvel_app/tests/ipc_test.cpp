#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <korvel_app/ipc/command_channel.hpp>
#include <korvel_app/ipc/single_instance.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace ipc = korvel_app::ipc;
namespace platform = korvel_platform::single_instance;
using namespace std::chrono_literals;
using Kind = ipc::IpcCommand::Kind;

int connect_raw(std::filesystem::path const& socket_path) {
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends raw bytes and reads until the server closes the connection.
std::string exchange_raw(std::filesystem::path const& socket_path, std::string const& bytes) {
    int const fd = connect_raw(socket_path);
    EXPECT_GE(fd, 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        auto const n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

class SingleInstanceTest : public korvel_testing::RuntimeTest {
protected:
    SingleInstanceTest() {
        ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
        location = *platform::locate(ipc::app_id);
        ipc::reset_command_channel_for_tests();
    }

    // Claims the endpoint in this process and serves it.
    void start_server(ipc::ServerLimits limits = {}) {
        auto outcome = run(ipc::claim_or_forward({}, location, timing));
        ASSERT_TRUE(std::holds_alternative<ipc::Primary>(outcome));
        ipc::spawn_server(runtime.executor(), std::move(std::get<ipc::Primary>(outcome)), timing, limits);
    }

    std::optional<std::string> request(std::string line) {
        return run(ipc::send_request(location, std::move(line), timing));
    }

    korvel_testing::TempDir temp;
    platform::Location location;
    ipc::Timing timing{.io_timeout = 300ms, .busy_pause = 5ms};
};

TEST(IpcCommandParse, KeywordsAreExactAndOnlyTrailingLineEndsAreDropped) {
    struct Case {
        char const* name;
        char const* line;
        std::optional<ipc::IpcCommand> expected;
    };
    Case const cases[] = {
        {"launch", "LAUNCH  My Pack \n", ipc::IpcCommand::launch("My Pack")},
        {"launch of blanks", "LAUNCH    ", std::nullopt},
        {"launch without target", "LAUNCH", std::nullopt},
        {"share code", "SHARE abcd-efgh", ipc::IpcCommand::share("ABCDEFGH")},
        {"share link", "SHARE korvel://share/ABCD-EFGH", ipc::IpcCommand::share("ABCDEFGH")},
        {"share of no code", "SHARE hello", std::nullopt},
        {"focus", "FOCUS\n", ipc::IpcCommand::of(Kind::Focus)},
        {"close", "CLOSE", ipc::IpcCommand::of(Kind::Close)},
        {"logs", "LOGS", ipc::IpcCommand::of(Kind::Logs)},
        {"stop", "STOP", ipc::IpcCommand::of(Kind::Stop)},
        {"quit with two crlf", "QUIT\r\n\r\n", ipc::IpcCommand::of(Kind::Quit)},
        {"lower case", "quit", std::nullopt},
        {"trailing blank", "FOCUS ", std::nullopt},
        {"leading blank", " QUIT", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ipc::IpcCommand::parse(c.line), c.expected);
    }
}

TEST(IpcCommandFromArgs, ForwardsTheLaunchTargetElseTheShareCodeElseFocus) {
    EXPECT_EQ(ipc::command_from_args({"pvp", "ABCDEFGH"}).to_line(), "LAUNCH pvp");
    EXPECT_EQ(ipc::command_from_args({std::nullopt, "ABCDEFGH"}).to_line(), "SHARE ABCDEFGH");
    EXPECT_EQ(ipc::command_from_args({}).to_line(), "FOCUS");
}

TEST_F(SingleInstanceTest, TheEndpointLivesInAPrivateFolderOfTheRuntimeFolder) {
    struct stat info {};
    ASSERT_EQ(::lstat(location.folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(location.folder, temp.path() / "net.ostravale.Brindlecourt");
    start_server();
    ASSERT_EQ(::lstat(location.endpoint.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(SingleInstanceTest, AnotherUserCannotReachTheEndpoint) {
    if (!korvel_testing::running_as_root())
        GTEST_SKIP() << "needs root to act as another user";
    temp.open_to_everyone();
    start_server();
    auto const outcome = korvel_testing::run_unprivileged(
        [&](auto const&) { return connect_raw(location.endpoint) < 0 ? 0 : 1; });
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST_F(SingleInstanceTest, APlantedSymbolicLinkIsNotUsedAsTheFolder) {
    std::filesystem::remove_all(location.folder);
    std::filesystem::create_directory(temp / "elsewhere");
    std::filesystem::create_directory_symlink(temp / "elsewhere", location.folder);
    auto const located = platform::locate(ipc::app_id);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error(), std::make_error_code(std::errc::permission_denied));
}

TEST_F(SingleInstanceTest, EveryRequestIsAnsweredOkAndQueuedInOrder) {
    start_server();
    auto receiver = ipc::take_command_receiver();
    ASSERT_TRUE(receiver.has_value());
    struct Case {
        char const* line;
        ipc::IpcCommand command;
    };
    Case const cases[] = {
        {"LAUNCH Skyblock", ipc::IpcCommand::launch("Skyblock")},
        {"SHARE abcd efgh", ipc::IpcCommand::share("ABCDEFGH")},
        {"FOCUS", ipc::IpcCommand::of(Kind::Focus)},
        {"CLOSE", ipc::IpcCommand::of(Kind::Close)},
        {"LOGS", ipc::IpcCommand::of(Kind::Logs)},
        {"STOP", ipc::IpcCommand::of(Kind::Stop)},
        {"QUIT", ipc::IpcCommand::of(Kind::Quit)},
        {"QUIT", ipc::IpcCommand::of(Kind::Quit)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(request(c.line), "OK");
        EXPECT_EQ(receiver->try_receive(), c.command);
    }
}

TEST_F(SingleInstanceTest, UnknownRequestsAreRefusedAndNothingIsQueued) {
    start_server();
    auto receiver = ipc::take_command_receiver();
    for (char const* line : {"quit", "FOCUS ", " QUIT", "LAUNCH   ", "SHARE hello", "HELLO"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(exchange_raw(location.endpoint, std::string(line) + "\n"), "ERR unknown request\n");
    }
    EXPECT_EQ(receiver->try_receive(), std::nullopt);
}

TEST_F(SingleInstanceTest, AClosedChannelAnswersThatTheLauncherIsShuttingDown) {
    start_server();
    ipc::take_command_receiver().reset();
    EXPECT_EQ(exchange_raw(location.endpoint, "FOCUS\n"), "ERR the launcher is shutting down\n");
    EXPECT_EQ(ipc::send_command(ipc::IpcCommand::of(Kind::Close)), ipc::IpcCommand::of(Kind::Close));
}

TEST_F(SingleInstanceTest, LongLinesAreReadWholeUpToTheCap) {
    start_server(ipc::ServerLimits{.max_line = 200'000, .max_connections = 4});
    auto receiver = ipc::take_command_receiver();
    std::string const target(100'000 - 7, 'a');
    EXPECT_EQ(exchange_raw(location.endpoint, "LAUNCH " + target + "\n"), "OK\n");
    EXPECT_EQ(receiver->try_receive(), ipc::IpcCommand::launch(target));
    EXPECT_EQ(exchange_raw(location.endpoint, std::string(100'000, 'x') + "\n"), "ERR unknown request\n");
    EXPECT_EQ(exchange_raw(location.endpoint, "LAUNCH " + std::string(300'000, 'b') + "\n"),
              "ERR unknown request\n");
    EXPECT_EQ(receiver->try_receive(), std::nullopt);
}

TEST_F(SingleInstanceTest, ASilentClientIsCutWithoutAReplyAndDoesNotHoldUpOthers) {
    start_server();
    auto receiver = ipc::take_command_receiver();
    int const silent = connect_raw(location.endpoint);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(request("FOCUS"), "OK");
    char buffer[16];
    EXPECT_EQ(::recv(silent, buffer, sizeof buffer, 0), 0); // closed unanswered after the time-out
    ::close(silent);
    EXPECT_EQ(exchange_raw(location.endpoint, ""), "");
}

TEST_F(SingleInstanceTest, ASecondLauncherForwardsItsRequestAndEnds) {
    start_server();
    auto receiver = ipc::take_command_receiver();
    auto const outcome = run(ipc::claim_or_forward({"Skyblock", std::nullopt}, location, timing));
    EXPECT_TRUE(std::holds_alternative<ipc::Forwarded>(outcome));
    EXPECT_EQ(receiver->try_receive(), ipc::IpcCommand::launch("Skyblock"));
}

TEST_F(SingleInstanceTest, ALauncherThatIsShuttingDownKeepsTheEndpointAndTheNewOneRunsAlone) {
    start_server();
    ipc::take_command_receiver().reset();
    auto const outcome = run(ipc::claim_or_forward({}, location, timing));
    ASSERT_TRUE(std::holds_alternative<ipc::Failed>(outcome));
    EXPECT_EQ(std::get<ipc::Failed>(outcome).reason, "the endpoint changed hands 3 times");
}

TEST_F(SingleInstanceTest, AStaleSocketOfAGoneLauncherIsReplaced) {
    int const stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, location.endpoint.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale); // the file stays, nobody listens and nobody holds the lock
    start_server();
    auto receiver = ipc::take_command_receiver();
    EXPECT_EQ(request("FOCUS"), "OK");
}

TEST_F(SingleInstanceTest, OnlyAnExactOkReplyCountsAsForwarded) {
    struct Case {
        char const* name;
        std::string reply;
        bool forwarded;
    };
    Case const cases[] = {
        {"ok", "OK\n", true},
        {"ok with crlf", "OK\r\n", true},
        {"ok at end of stream", "OK", true},
        {"ok with blank", "OK \n", false},
        {"lower case", "ok\n", false},
        {"empty", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fake launcher that answers every request with the reply, without holding the lock.
        boost::asio::io_context fake;
        boost::asio::local::stream_protocol::acceptor acceptor(fake);
        std::filesystem::remove(location.endpoint);
        acceptor.open();
        acceptor.bind(location.endpoint.string());
        acceptor.listen();
        std::thread server([&] {
            auto socket = acceptor.accept();
            std::string line;
            boost::system::error_code ec;
            boost::asio::read_until(socket, boost::asio::dynamic_buffer(line), '\n', ec);
            boost::asio::write(socket, boost::asio::buffer(c.reply), ec);
        });
        auto outcome = run(ipc::claim_or_forward({}, location, timing));
        server.join();
        EXPECT_EQ(std::holds_alternative<ipc::Forwarded>(outcome), c.forwarded);
        if (!c.forwarded) {
            EXPECT_TRUE(std::holds_alternative<ipc::Primary>(outcome));
        }
    }
}

} // namespace
