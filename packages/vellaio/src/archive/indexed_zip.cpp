#include "vellaio/archive/indexed_zip.hpp"

#include "frame.hpp"

#include <fmt/format.h>

#include <mutex>

namespace vellaio::archive {

// The reader is shared with the blocking task that reads from it, so that an
// abandoned read_entry never outlives the reader; the mutex keeps a later read
// from using the reader while an abandoned one still runs.
struct IndexedZip::Shared {
    explicit Shared(ZipReader r) : reader(std::move(r)) {}
    std::mutex mutex;
    ZipReader reader;
};

IndexedZip::IndexedZip(ZipReader reader, std::unordered_map<std::string, std::size_t> names)
    : m_shared(std::make_shared<Shared>(std::move(reader))), m_names(std::move(names))
{}

IndexedZip::IndexedZip() : IndexedZip(ZipReader(), {}) {}

std::vector<ZipEntry> const& IndexedZip::entries() const { return m_shared->reader.entries(); }

Task<Result<Bytes>> IndexedZip::read_entry(std::string name)
{
    auto const found = m_names.find(name);
    if (found == m_names.end())
        co_return std::unexpected(VellaIOError::file_not_found_in_zip(std::move(name)));
    std::size_t const index = found->second;
    std::uint64_t const declared = entries().at(index).uncompressed_size;
    if (declared > INDEXED_ENTRY_LIMIT)
        co_return std::unexpected(detail::other_error(
            fmt::format("'{}' declares {} bytes, over the {} byte limit", name, declared, INDEXED_ENTRY_LIMIT)));
    auto job = [shared = m_shared, index, declared] {
        std::lock_guard lock(shared->mutex);
        return read_entry_bounded(shared->reader, index, INDEXED_ENTRY_LIMIT + 1, declared);
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    CO_TRY_ASSIGN(bytes, detail::flatten(std::move(outcome)));
    if (bytes.size() > INDEXED_ENTRY_LIMIT)
        co_return std::unexpected(
            detail::other_error(fmt::format("'{}' decompressed past the {} byte limit", name, INDEXED_ENTRY_LIMIT)));
    co_return bytes;
}

Task<Result<IndexedZip>> open(Path zip_path, NameFilter filter)
{
    VELLAIO_ARCHIVE_SPAN("open", detail::path_field("zip_path", zip_path));
    CO_TRY_ASSIGN(reader, co_await open_zip_reader(zip_path));
    std::unordered_map<std::string, std::size_t> names;
    auto const& entries = reader.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].is_dir() || !filter(entries[i].name))
            continue;
        names.insert_or_assign(entries[i].name, i);
    }
    co_return IndexedZip(std::move(reader), std::move(names));
}

Task<Result<IndexedZip>> open(Path zip_path)
{
    auto accept_all = [](std::string_view) { return true; };
    NameFilter filter = accept_all;
    co_return co_await open(std::move(zip_path), std::move(filter));
}

std::optional<std::uint64_t> declared_size(IndexedZip const& archive, std::string_view name)
{
    auto const found = archive.names().find(std::string(name));
    if (found == archive.names().end())
        return std::nullopt;
    return archive.entries().at(found->second).uncompressed_size;
}

} // namespace vellaio::archive
