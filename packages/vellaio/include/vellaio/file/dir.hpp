#pragma once

// Directory listing, creation and removal.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::file {

using korvel_common::Task;

// Creates the folder and every missing ancestor; an existing folder is success.
Task<Result<void>> create_dir_all(Path path);

} // namespace vellaio::file
