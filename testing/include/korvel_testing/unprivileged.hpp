#pragma once

// CI runs as root, and root may write anywhere: a test of "cannot write" must
// run its body as an unprivileged user or it passes for the wrong reason. The
// body runs in a forked child that has dropped to a user of no privilege; its
// exit code and report come back. The child must not touch the parent's runtime.

#include <functional>
#include <string>

namespace korvel_testing {

struct ChildOutcome {
    int exit_code = -1;
    std::string output; // what the child wrote to its report pipe
};

// Runs `body` as an unprivileged user in a child process. `body` returns the
// exit code and may write a short report through `report`.
ChildOutcome run_unprivileged(std::function<int(std::function<void(std::string const&)> const& report)> body);

// True when the tests run as root (and so need run_unprivileged for permission cases).
bool running_as_root();

} // namespace korvel_testing
