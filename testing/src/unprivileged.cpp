#include "korvel_testing/unprivileged.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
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

} // namespace

bool running_as_root() { return ::geteuid() == 0; }

ChildOutcome run_unprivileged(std::function<int(std::function<void(std::string const&)> const& report)> body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    uid_t const id = unprivileged_id();
    bool const drop = ::geteuid() == 0;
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
