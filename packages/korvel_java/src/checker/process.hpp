#pragma once

// Runs a program with captured standard output and error and no standard
// input, bounded by a deadline: a program still running when the deadline
// passes is killed with its whole process group.

#include <korvel_common/io_error.hpp>
#include <korvel_common/runtime.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel_java::checker::detail {

struct CapturedRun {
    // None when the program ended by a signal.
    std::optional<int> exit_code;
    std::string standard_output;
    std::string standard_error;
};

// Environment variables removed from the child's environment.
using RemovedVariables = std::vector<std::string>;

korvel_common::Task<std::expected<CapturedRun, korvel_common::IoError>> run_captured(
    std::string program, std::vector<std::string> arguments, RemovedVariables removed,
    std::function<korvel_common::Task<void>()> deadline);

} // namespace korvel_java::checker::detail
