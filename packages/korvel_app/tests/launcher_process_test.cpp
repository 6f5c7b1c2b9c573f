// Starts the real launcher binary twice against a temporary home and runtime
// folder: the second start hands its argument to the first and ends.

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <korvel_app/launcher_main.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

class LauncherProcess : public ::testing::Test {
protected:
    LauncherProcess() {
        for (auto const* folder : {"home", "run", "data", "config"})
            std::filesystem::create_directories(temp / folder);
        std::filesystem::permissions(temp / "run", std::filesystem::perms::owner_all);
        environment = {"KORVEL_HOME=" + (temp / "home").string(),
                       "XDG_RUNTIME_DIR=" + (temp / "run").string(),
                       "XDG_DATA_HOME=" + (temp / "data").string(),
                       "XDG_CONFIG_HOME=" + (temp / "config").string(),
                       "HOME=" + temp.path().string(),
                       "KORVEL_LOG=info",
                       "PATH=/usr/bin:/bin"};
    }

    pid_t start(std::vector<std::string> arguments) {
        std::string program = KORVEL_LAUNCHER_BINARY;
        std::vector<char*> argv{program.data()};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit status, or -1 when the process has not ended within the wait.
    static int wait_for_exit(pid_t pid, std::chrono::milliseconds limit = 10s) {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::filesystem::path socket_path() const {
        return temp / "run/net.ostravale.Brindlecourt/net.ostravale.Brindlecourt.ipc";
    }

    bool wait_for_socket() const {
        for (int i = 0; i < 500; ++i) {
            if (std::filesystem::exists(socket_path()))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string log_text() const {
        std::string text;
        for (auto const& entry : std::filesystem::directory_iterator(temp / "home/logs"))
            text += korvel_testing::read_text(entry.path());
        return text;
    }

    korvel_testing::TempDir temp;
    std::vector<std::string> environment;
};

TEST_F(LauncherProcess, ASecondStartHandsItsArgumentToTheFirstAndExitsZero) {
    pid_t const first = start({});
    ASSERT_TRUE(wait_for_socket());

    pid_t const second = start({"brindlecourt://launch/My%20Pack"});
    EXPECT_EQ(wait_for_exit(second), 0);
    pid_t const third = start({"--share", "abcd-efgh"});
    EXPECT_EQ(wait_for_exit(third), 0);

    // Only the first process writes a log file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "home/logs"), {}), 1);

    pid_t const quitter = start({});
    EXPECT_EQ(wait_for_exit(quitter), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(wait_for_exit(first), 0);

    auto const log = log_text();
    EXPECT_NE(log.find("pipe command received command=LAUNCH My Pack"), std::string::npos) << log;
    EXPECT_NE(log.find("pipe command received command=SHARE ABCDEFGH"), std::string::npos) << log;
    EXPECT_NE(log.find("pipe command received command=FOCUS"), std::string::npos) << log;
    EXPECT_NE(log.find("Brindlecourt v1.0.0 (release) on linux x86_64"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(LauncherProcess, QuitOverTheEndpointEndsTheLauncherCleanly) {
    pid_t const first = start({});
    ASSERT_TRUE(wait_for_socket());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, "QUIT\n", 5, MSG_NOSIGNAL), 5);
    char reply[8] = {};
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 3);
    EXPECT_STREQ(reply, "OK\n");
    ::close(fd);
    EXPECT_EQ(wait_for_exit(first), 0);
    EXPECT_NE(log_text().find("launcher stopped"), std::string::npos);
}

TEST_F(LauncherProcess, AnUnfinishedDataFolderMoveKeepsTheOldFolderAndLogsIt) {
    auto const target = temp / "moved";
    std::filesystem::create_directories(target);
    korvel_testing::write_text(target / ".korvel_migrating", "");
    korvel_testing::write_text(temp / "home/settings.json", "{\"data_dir\": \"" + target.string() + "\"}");
    pid_t const first = start({});
    ASSERT_TRUE(wait_for_socket());
    ::kill(first, SIGINT);
    EXPECT_EQ(wait_for_exit(first), 0);
    EXPECT_NE(
        log_text().find("Brindlecourt: a move of the game data folder never finished; staying on the old "
                        "folder path=" +
                        target.string()),
        std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(target / "logs"));
}

} // namespace
