#include "scratch.hpp"

#include "posix_io.hpp"

namespace vellaio::file::detail {

korvel_common::Task<void> remove_scratch(Path scratch)
{
    auto remove = [scratch = std::move(scratch)] { remove_file_quietly(scratch); };
    // Whatever the removal reports is dropped; a scratch file it leaves stays for the sweep.
    co_await korvel_common::run_blocking(std::move(remove));
}

} // namespace vellaio::file::detail
