#include "vellaio/file/rename.hpp"

#include "frame.hpp"
#include "tree_io.hpp"

namespace vellaio::file {

Task<Result<void>> rename(Path from, Path to)
{
    VELLAIO_SPAN("rename", detail::path_field("from", from), detail::path_field("to", to));
    auto step = [from, to] { return detail::rename_blocking(from, to); };
    co_return co_await detail::blocking_path_step(from, std::move(step));
}

} // namespace vellaio::file
