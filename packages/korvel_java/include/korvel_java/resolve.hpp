#pragma once

// From a path the user picked to the runtime's Java executable: the executable
// itself, a runtime folder, its bin folder, or a folder holding runtime
// folders one level down.

#include "korvel_java/error.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>

namespace korvel_java::resolve {

// The first existing regular file of: the selection; selection/bin/<java>;
// selection/<java>; each sub-folder's bin/<java> in listing order. None gives
// InvalidJavaPath naming the selection, after a warning.
korvel_common::Task<JavaResult<std::filesystem::path>> resolve_java_executable(std::filesystem::path selection);

} // namespace korvel_java::resolve
