#include "vellaio/file/dir.hpp"

#include "frame.hpp"
#include "listing.hpp"
#include "tree_io.hpp"

namespace vellaio::file {

DirectoryReader::~DirectoryReader() = default;

Task<std::expected<std::optional<DirectoryEntry>, IoError>> DirectoryReader::next()
{
    using Outcome = std::expected<std::optional<DirectoryEntry>, IoError>;
    if (!m_listing)
        co_return Outcome(std::nullopt);
    if (m_listing->queue.empty() && m_listing->stream != nullptr) {
        auto listing = m_listing;
        auto batch = [listing] { listing->read_batch(); };
        auto finished = co_await korvel_common::run_blocking(std::move(batch));
        if (!finished) {
            // The pool could not run the batch: the listing ends with that failure.
            m_listing.reset();
            co_return std::unexpected(std::move(finished).error());
        }
    }
    if (m_listing->queue.empty())
        co_return Outcome(std::nullopt);
    auto item = std::move(m_listing->queue.front());
    m_listing->queue.pop_front();
    if (auto* error = std::get_if<IoError>(&item)) {
        // A read failure is the last item; whatever follows is not trusted.
        m_listing.reset();
        co_return std::unexpected(std::move(*error));
    }
    co_return Outcome(std::move(std::get<DirectoryEntry>(item)));
}

Task<Result<DirectoryReader>> read_dir(Path path)
{
    VELLAIO_SPAN("read_dir", detail::path_field("path", path));
    auto step = [path] { return detail::open_directory_reader(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<void>> create_dir_all(Path path)
{
    VELLAIO_SPAN("create_dir_all", detail::path_field("path", path));
    auto step = [path] { return detail::create_dir_all_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<void>> remove_dir(Path path)
{
    VELLAIO_SPAN("remove_dir", detail::path_field("path", path));
    auto step = [path] { return detail::remove_dir_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<void>> remove_dir_all(Path path)
{
    VELLAIO_SPAN("remove_dir_all", detail::path_field("path", path));
    auto step = [path] { return detail::remove_dir_all_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<void>> remove_file(Path path)
{
    VELLAIO_SPAN("remove_file", detail::path_field("path", path));
    auto step = [path] { return detail::remove_file_blocking(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

} // namespace vellaio::file
