#include "vellaio/file/read.hpp"

#include "frame.hpp"
#include "posix_io.hpp"

namespace vellaio::file {

Task<Result<Bytes>> read(Path path)
{
    VELLAIO_SPAN("read", detail::path_field("path", path));
    auto step = [path] { return detail::read_all(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<std::string>> read_to_string(Path path)
{
    VELLAIO_SPAN("read_to_string", detail::path_field("path", path));
    auto step = [path]() -> std::expected<std::string, IoError> {
        auto bytes = detail::read_all(path);
        if (!bytes)
            return std::unexpected(std::move(bytes).error());
        std::string text(bytes->begin(), bytes->end());
        if (!detail::is_valid_utf8(text))
            return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
        return text;
    };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

} // namespace vellaio::file
