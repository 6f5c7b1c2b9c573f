#pragma once

// The two limits every received share must pass: its payload size and the
// format number of its layout.

#include "korvel_core/sharing/error.hpp"
#include "korvel_core/sharing/records.hpp"

#include <cstdint>

namespace korvel_core::sharing {

// 50 MiB; a payload of exactly this size passes.
inline constexpr std::uint64_t MAX_SHARE_SIZE = 52'428'800;
// Payload layouts this launcher reads: 0 and 1.
inline constexpr std::uint32_t MAX_SHARE_FORMAT = 1;

// TooLarge {size, MAX_SHARE_SIZE} for a size above the limit, else Corrupt
// "it was shared from a newer Korvel (format {}). Update Korvel to import it."
// for a format above 1. Only the first failing limit is reported.
SharingResult<void> check_share_limits(ShareMeta const& meta);

} // namespace korvel_core::sharing
