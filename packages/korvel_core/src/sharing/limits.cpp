#include "korvel_core/sharing/limits.hpp"

#include <fmt/format.h>

namespace korvel_core::sharing {

SharingResult<void> check_share_limits(ShareMeta const& meta)
{
    if (meta.size > MAX_SHARE_SIZE)
        return std::unexpected(SharingError(SharingError::TooLarge{meta.size, MAX_SHARE_SIZE}));
    if (meta.format > MAX_SHARE_FORMAT)
        return std::unexpected(SharingError::corrupt(
            fmt::format("it was shared from a newer Korvel (format {}). Update Korvel to import it.", meta.format)));
    return {};
}

} // namespace korvel_core::sharing
