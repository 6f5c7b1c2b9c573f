#pragma once

// Plain writes in place, and streamed writes through a scratch file that is
// renamed over the target once the stream has ended.

#include "vellaio/error.hpp"
#include "vellaio/file/contents.hpp"

#include <korvel_common/runtime.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vellaio::file {

using korvel_common::Task;
using Bytes = std::vector<std::uint8_t>;

// Creates the file or truncates it, then writes `contents` into it. Not
// atomic: a failure part-way leaves a shortened file. Creates no folders and
// does not flush to the disk. Fails with PathIOError naming `path`.
Task<Result<void>> write(Path path, WriteContents contents);

// A shared, read-only run of bytes delivered by a stream; the writer lets go
// of it as soon as it has been written.
using Chunk = std::shared_ptr<Bytes const>;

// One item of a stream: a chunk (possibly empty) or the stream's own error.
template<typename E>
using StreamItem = std::expected<Chunk, E>;

// A source that the writer pulls one item at a time; no item means its end.
template<typename S, typename E>
concept ChunkStream = requires(S& stream) {
    { stream.next() } -> std::same_as<Task<std::optional<StreamItem<E>>>>;
};

// The capacity of the write buffer of `write_stream`: 64 KiB without a usable
// hint (absent or 0), otherwise the hint clamped to 16 KiB..256 KiB.
std::size_t stream_buffer_capacity(std::optional<std::uint64_t> size_hint);

namespace detail {

// The type-erased side of `write_stream`; the work lives in the .cpp.
class ChunkSource {
public:
    enum class Pulled { Chunk, End, Failed };
    virtual ~ChunkSource() = default;
    virtual Task<std::pair<Pulled, Chunk>> next() = 0;
};

// Fails with a VellaIOError, or with no error when the stream delivered one
// (the source keeps it).
using StreamWriteOutcome = std::expected<void, std::optional<VellaIOError>>;

Task<StreamWriteOutcome> write_stream_from(Path target, std::optional<std::uint64_t> size_hint, ChunkSource& source);

template<typename E, typename S>
class StreamSource final : public ChunkSource {
public:
    explicit StreamSource(S& stream) : m_stream(stream) {}

    Task<std::pair<Pulled, Chunk>> next() override
    {
        auto item = co_await m_stream.next();
        if (!item)
            co_return std::pair(Pulled::End, Chunk());
        if (!*item) {
            m_error.emplace(std::move(*item).error());
            co_return std::pair(Pulled::Failed, Chunk());
        }
        co_return std::pair(Pulled::Chunk, std::move(**item));
    }

    std::optional<E>& error() { return m_error; }

private:
    S& m_stream;
    std::optional<E> m_error;
};

} // namespace detail

// Writes what `stream` delivers into a new scratch file beside `target`
// through a buffer sized by `size_hint`, then renames it over the target. The
// target is never seen half-written, and nothing is flushed to the disk.
// Creates no folders, and pulls nothing from the stream before the scratch
// file exists. An error delivered by the stream comes back unchanged; the
// writer's own failures are VellaIOError converted into E: IOError (no path)
// for the scratch file, the rename's PathIOError (naming the scratch path)
// for the rename. On every failure the scratch file is removed; an abandoned
// call leaves it for the sweep.
template<typename E, typename S>
    requires ChunkStream<S, E> && std::constructible_from<E, VellaIOError>
Task<std::expected<void, E>> write_stream(Path target, std::optional<std::uint64_t> size_hint, S stream)
{
    detail::StreamSource<E, S> source(stream);
    auto outcome = co_await detail::write_stream_from(std::move(target), size_hint, source);
    if (outcome)
        co_return std::expected<void, E>();
    if (outcome.error())
        co_return std::unexpected(E(std::move(*outcome.error())));
    co_return std::unexpected(std::move(*source.error()));
}

} // namespace vellaio::file
