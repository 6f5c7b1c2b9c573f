#include "checker/process.hpp"

#include <korvel_common/join.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel_java::checker::detail {

namespace asio = boost::asio;
using korvel_common::IoError;
using korvel_common::Task;

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int value) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int release() { return std::exchange(fd, -1); }
};

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, IoError> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(IoError::last_os_error());
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Task<std::string> drain(asio::posix::stream_descriptor& stream)
{
    std::string data;
    std::array<char, 8192> buffer;
    for (;;) {
        auto [error, read] = co_await stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        data.append(buffer.data(), read);
        // End of file, a read error or a cancellation all end the capture.
        if (error)
            break;
    }
    co_return data;
}

// Reaps the child on the blocking pool. The task always runs to its end, also
// when the waiting side gave up: after a kill it returns at once.
Task<std::expected<int, IoError>> wait_for_exit(pid_t pid)
{
    auto reap = [pid]() -> std::expected<int, IoError> {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return std::unexpected(IoError::last_os_error());
        }
        return status;
    };
    auto waited = co_await korvel_common::run_blocking(std::move(reap));
    if (!waited)
        co_return std::unexpected(std::move(waited).error());
    co_return std::move(*waited);
}

Task<std::expected<CapturedRun, IoError>> collect(asio::posix::stream_descriptor& out,
                                                  asio::posix::stream_descriptor& err, pid_t pid)
{
    using namespace asio::experimental::awaitable_operators;
    auto all = drain(out) && drain(err) && wait_for_exit(pid);
    auto [standard_output, standard_error, waited] = co_await std::move(all);
    if (!waited)
        co_return std::unexpected(std::move(waited).error());
    CapturedRun run;
    if (WIFEXITED(*waited))
        run.exit_code = WEXITSTATUS(*waited);
    run.standard_output = std::move(standard_output);
    run.standard_error = std::move(standard_error);
    co_return run;
}

} // namespace

Task<std::expected<CapturedRun, IoError>> run_captured(std::string program, std::vector<std::string> arguments,
                                                       RemovedVariables removed,
                                                       std::function<Task<void>()> deadline)
{
    auto out_pipe = make_pipe();
    if (!out_pipe)
        co_return std::unexpected(std::move(out_pipe).error());
    auto err_pipe = make_pipe();
    if (!err_pipe)
        co_return std::unexpected(std::move(err_pipe).error());

    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        bool drop = false;
        for (auto const& name : removed)
            drop = drop || (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=');
        if (!drop)
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the target; the pipe ends themselves close.
    posix_spawn_file_actions_adddup2(&actions, out_pipe->write.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe->write.fd, 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a kill also reaches what it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int const spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child holds its own copies of the write ends now.
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (spawned != 0)
        co_return std::unexpected(IoError::from_os(spawned));

    auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor out(executor, out_pipe->read.release());
    asio::posix::stream_descriptor err(executor, err_pipe->read.release());

    using namespace asio::experimental::awaitable_operators;
    auto race = collect(out, err, pid) || deadline();
    auto outcome = co_await korvel_common::on_strand(std::move(race));
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));

    // The deadline won: stop the whole group. The reaping task started by
    // `collect` is still waiting and collects the child.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    co_return std::unexpected(IoError::with_message(korvel_common::IoErrorKind::TimedOut,
                                                    "the runtime did not finish in time and was stopped"));
}

} // namespace korvel_java::checker::detail
