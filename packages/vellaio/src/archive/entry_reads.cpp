#include "vellaio/archive/entry_reads.hpp"

#include "frame.hpp"

#include <fmt/format.h>

namespace vellaio::archive {

Task<Result<Bytes>> try_read_zip_entry_bytes(ZipStream stream, std::string file_name)
{
    VELLAIO_ARCHIVE_SPAN("try_read_zip_entry_bytes", {"file_name", file_name});
    auto job = [stream = std::move(stream), file_name]() mutable -> Result<Bytes> {
        TRY_ASSIGN(reader, ZipReader::open(std::move(stream)));
        auto const& entries = reader.entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The stored bytes count; the decoded text too, so that a CP437 name
            // can be asked for as it is shown.
            if (entries[i].raw_name != file_name && entries[i].name != file_name)
                continue;
            TRY_ASSIGN(bytes, read_entry_bounded(reader, i, ENTRY_BYTE_LIMIT + 1));
            if (bytes.size() > ENTRY_BYTE_LIMIT)
                return std::unexpected(
                    detail::other_error(fmt::format("'{}' is over the {} byte limit", file_name, ENTRY_BYTE_LIMIT)));
            return bytes;
        }
        return std::unexpected(VellaIOError::file_not_found_in_zip(file_name));
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

Task<Result<std::vector<NamedEntry>>> read_zip_file_entries(Path zip_path, NameFilter filter)
{
    VELLAIO_ARCHIVE_SPAN("read_zip_file_entries", detail::path_field("zip_path", zip_path));
    CO_TRY_ASSIGN(reader, co_await open_zip_reader(zip_path));
    auto const& entries = reader.entries();
    std::vector<std::size_t> accepted;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].is_dir() && filter(entries[i].name))
            accepted.push_back(i);

    // One blocking task reads every accepted entry that its declared size lets
    // through; an empty slot marks an entry that decoded past the cap.
    struct Outcome {
        std::vector<std::optional<Bytes>> contents;
        ZipReader reader;
    };
    auto job = [reader = std::move(reader), accepted]() mutable -> Result<Outcome> {
        std::vector<std::optional<Bytes>> contents;
        contents.reserve(accepted.size());
        for (std::size_t index : accepted) {
            if (reader.entries()[index].uncompressed_size > ENTRY_BYTE_CAP) {
                contents.emplace_back();
                continue;
            }
            TRY_ASSIGN(bytes, read_entry_bounded(reader, index, ENTRY_BYTE_CAP + 1));
            if (bytes.size() > ENTRY_BYTE_CAP)
                contents.emplace_back();
            else
                contents.emplace_back(std::move(bytes));
        }
        return Outcome{std::move(contents), std::move(reader)};
    };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    CO_TRY_ASSIGN(read, detail::flatten(std::move(outcome)));

    auto const zip_text = korvel_common::paths::display(zip_path);
    std::vector<NamedEntry> result;
    for (std::size_t k = 0; k < accepted.size(); ++k) {
        ZipEntry const& entry = read.reader.entries()[accepted[k]];
        if (read.contents[k]) {
            result.emplace_back(entry.name, std::move(*read.contents[k]));
        } else if (entry.uncompressed_size > ENTRY_BYTE_CAP) {
            KORVEL_WARN(detail::TARGET, fmt::format("skipping '{}' in {}: declares {} bytes over the {} byte entry cap",
                                                    entry.name, zip_text, entry.uncompressed_size, ENTRY_BYTE_CAP));
        } else {
            KORVEL_WARN(detail::TARGET, fmt::format("skipping '{}' in {}: decompressed past the {} byte entry cap",
                                                    entry.name, zip_text, ENTRY_BYTE_CAP));
        }
    }
    co_return result;
}

Task<Result<std::vector<std::string>>> zip_entry_names(Path zip_path)
{
    VELLAIO_ARCHIVE_SPAN("zip_entry_names", detail::path_field("zip_path", zip_path));
    CO_TRY_ASSIGN(reader, co_await open_zip_reader(zip_path));
    std::vector<std::string> names;
    names.reserve(reader.entries().size());
    for (auto const& entry : reader.entries())
        names.push_back(entry.name);
    co_return names;
}

} // namespace vellaio::archive
