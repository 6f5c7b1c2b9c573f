#include "korvel_platform/open_target.hpp"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace korvel_platform {

std::error_code open_with_default_handler(std::string const& target, std::string const& program) {
    std::string const opener = program.empty() ? "xdg-open" : program;
    char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    if (int const error = ::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ); error != 0)
        return {error, std::system_category()};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {errno, std::system_category()};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFEXITED(status))
        return std::make_error_code(std::errc::io_error);
    return std::make_error_code(std::errc::interrupted);
}

} // namespace korvel_platform
