#pragma once

// Making a rename survive a crash. On Linux a rename is durable only once the
// folder holding the new name has been flushed; on Windows the rename's
// metadata is journaled with the file and there is nothing to do.

#include <filesystem>
#include <system_error>

namespace korvel_platform {

// Flushes the folder's entries to the disk. Errors that only say the file
// system cannot flush folders are not errors.
std::error_code sync_directory(std::filesystem::path const& folder);

} // namespace korvel_platform
