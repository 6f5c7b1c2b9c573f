#include "korvel_testing/unprivileged.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel_testing {

namespace {

// The body's user. Not "nobody": the system counts processes per user, and on
// a shared host "nobody" may already be at its limit, so that the child cannot
// start the threads of its runtime. A user id of its own per child starts from
// nothing. It is chosen before fork: after fork only the forking thread exists,
// and a user lookup there may wait for a lock another thread held at the fork.
uid_t unprivileged_id() { return static_cast<uid_t>(61000 + ::getpid() % 4000); }

constexpr auto child_deadline = std::chrono::seconds(120);

// True when every other thread of this process sleeps. A lock taken by a
// thread that is running (starting up, allocating) stays taken for ever in a
// forked child, whose first allocation or thread start then waits on it: under
// AddressSanitizer that is the allocator's own lock. Sleeping threads hold
// none of those.
bool other_threads_sleep()
{
    std::error_code ec;
    auto const self = std::to_string(::gettid());
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto const end_of_name = line.rfind(')');
        if (end_of_name == std::string::npos || end_of_name + 2 >= line.size())
            continue; // the thread has just gone
        if (line[end_of_name + 2] != 'S')
            return false;
    }
    return !ec;
}

// Waits, for a few seconds at most, until the other threads have slept through
// two looks a moment apart, so that none is between taking and releasing a lock
// when the process forks.
void wait_for_quiet_threads()
{
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int quiet_looks = 0;
    while (quiet_looks < 2 && std::chrono::steady_clock::now() < give_up) {
        quiet_looks = other_threads_sleep() ? quiet_looks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

bool running_as_root() { return ::geteuid() == 0; }

ChildOutcome run_unprivileged(std::function<int(std::function<void(std::string const&)> const& report)> body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    uid_t const id = unprivileged_id();
    bool const drop = ::geteuid() == 0;
    wait_for_quiet_threads();
    pid_t const pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::close(fds[0]);
        if (drop) {
            auto const gid = static_cast<gid_t>(id);
            bool const dropped = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(id) == 0;
            // A user namespace may map only some ids: fall back to "nobody".
            if (!dropped && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(99);
        }
        auto report = [fd = fds[1]](std::string const& text) {
            auto const* data = text.data();
            auto left = text.size();
            while (left > 0) {
                auto const n = ::write(fd, data, left);
                if (n <= 0)
                    break;
                data += n;
                left -= static_cast<std::size_t>(n);
            }
        };
        int const code = body(report);
        ::close(fds[1]);
        ::_exit(code);
    }
    ::close(fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    auto const deadline = std::chrono::steady_clock::now() + child_deadline;
    bool timed_out = false;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // A child that hangs fails its test instead of holding it until the runner's own limit.
            timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd wait_for{.fd = fds[0], .events = POLLIN, .revents = 0};
        int const ready = ::poll(&wait_for, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        auto const n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (timed_out)
        outcome.output += "\n[the child did not finish within " + std::to_string(child_deadline.count()) + " s]";
    return outcome;
}

} // namespace korvel_testing
