#pragma once

// Clean-up of scratch files shared by the writes that rename a scratch file
// into place.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

namespace vellaio::file::detail {

// Deletes the scratch file on the blocking pool, with no span, no event and no
// error: the error the caller returns is the one of the step that failed.
korvel_common::Task<void> remove_scratch(Path scratch);

} // namespace vellaio::file::detail
