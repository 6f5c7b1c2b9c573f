#include "korvel_testing/unprivileged.hpp"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel_testing {

bool running_as_root() { return ::geteuid() == 0; }

ChildOutcome run_unprivileged(std::function<int(std::function<void(std::string const&)> const& report)> body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t const pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0) {
            uid_t uid = 65534;
            gid_t gid = 65534;
            if (auto const* pw = ::getpwnam("nobody")) {
                uid = pw->pw_uid;
                gid = pw->pw_gid;
            }
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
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
    for (;;) {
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
    return outcome;
}

} // namespace korvel_testing
