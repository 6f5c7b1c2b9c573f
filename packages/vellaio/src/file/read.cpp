#include "vellaio/file/read.hpp"

#include "frame.hpp"
#include "gzip.hpp"
#include "posix_io.hpp"

#include <korvel_common/text.hpp>

#include <fcntl.h>

#include <memory>
#include <new>

namespace vellaio::file {

Task<Result<Bytes>> read(Path path)
{
    VELLAIO_SPAN("read", detail::path_field("path", path));
    auto step = [path] { return detail::read_all(path); };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

Task<Result<Bytes>> read(Path path, std::uint64_t max_bytes)
{
    VELLAIO_SPAN("read", detail::path_field("path", path));
    auto step = [path, max_bytes] { return detail::read_all(path, max_bytes); };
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
        if (!korvel_common::text::is_valid_utf8(text))
            return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
        return text;
    };
    co_return co_await detail::blocking_path_step(path, std::move(step));
}

namespace {

// The compressed bytes grow by doubling from this size: a few trips to the
// blocking pool for the files the launcher reads this way (game logs).
constexpr std::size_t FIRST_CHUNK = 16 * 1024;

// Reads once into the buffer's free space, growing it first when it is full.
// The buffer travels with the task, so an abandoned read still owns its memory.
struct ReadChunk {
    std::shared_ptr<detail::Fd> file;
    Bytes buffer;

    std::expected<Bytes, IoError> operator()()
    {
        try {
            if (buffer.size() == buffer.capacity())
                buffer.reserve(std::max(buffer.capacity() * 2, FIRST_CHUNK));
        } catch (std::bad_alloc const&) {
            return std::unexpected(IoError::with_message(IoErrorKind::OutOfMemory, "out of memory"));
        }
        std::size_t const old = buffer.size();
        buffer.resize(buffer.capacity());
        auto const n = detail::read_some(file->get(), std::span(buffer).subspan(old));
        if (!n)
            return std::unexpected(n.error());
        buffer.resize(old + *n);
        return std::move(buffer);
    }
};

} // namespace

Task<Result<Bytes>> read_gz(Path path, std::uint64_t max_output)
{
    VELLAIO_SPAN("read_gz", detail::path_field("path", path));
    // Every failure here is passed up without the path.
    auto open_step = [path] { return detail::open_fd(path, O_RDONLY); };
    auto opened = co_await korvel_common::run_blocking(std::move(open_step));
    if (!opened)
        co_return std::unexpected(VellaIOError(std::move(opened).error()));
    if (!*opened)
        co_return std::unexpected(VellaIOError(std::move(*opened).error()));
    auto file = std::make_shared<detail::Fd>(std::move(**opened));

    Bytes compressed;
    for (;;) {
        std::size_t const before = compressed.size();
        ReadChunk chunk{file, std::move(compressed)};
        auto outcome = co_await korvel_common::run_blocking(std::move(chunk));
        if (!outcome)
            co_return std::unexpected(VellaIOError(std::move(outcome).error()));
        if (!*outcome)
            co_return std::unexpected(VellaIOError(std::move(*outcome).error()));
        compressed = std::move(**outcome);
        if (compressed.size() == before)
            break;
    }
    file.reset();

    // Decoding runs here, from memory, in one pass without suspending.
    auto decoded = detail::decode_gzip_member(compressed, max_output);
    if (!decoded)
        co_return std::unexpected(VellaIOError(std::move(decoded).error()));
    co_return std::move(*decoded);
}

} // namespace vellaio::file
