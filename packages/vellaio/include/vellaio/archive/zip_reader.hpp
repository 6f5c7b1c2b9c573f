#pragma once

// Reading ZIP archives: a ZipStream (a file behind an 8 KiB buffer, or bytes
// in memory, owned or borrowed) turned into a ZipReader that holds the
// central directory's entry list and opens entries by index as streams of
// decoded bytes. Methods stored, Deflate and Deflate64; ZIP64; single-disk
// archives only. Every archive is treated as hostile: a CRC-32 mismatch or an
// entry cut short is a read error, never silently accepted.
//
// The ZipReader's own methods block; call them inside one blocking task. The
// asynchronous operations hand their whole work to the blocking pool.

#include <expected> // before error.hpp, which uses std::expected without including it

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellaio::archive {

using korvel_common::Task;
using Bytes = std::vector<std::uint8_t>;

enum class CompressionMethod : std::uint16_t { Stored = 0, Deflate = 8, Deflate64 = 9 };

// One central-directory record, as the reader presents it.
struct ZipEntry {
    // The stored name bytes (or the text of a matching Info-ZIP Unicode Path
    // extra field, which replaces them).
    std::string raw_name;
    // The name as UTF-8 text: the stored bytes when the UTF-8 flag (bit 11) is
    // set, invalid sequences as U+FFFD; otherwise decoded from CP437.
    std::string name;
    CompressionMethod method = CompressionMethod::Stored;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;

    // A folder entry: a non-empty name ending in a forward slash.
    bool is_dir() const { return !name.empty() && name.back() == '/'; }
};

// A readable, seekable source of archive bytes.
class ZipStream {
public:
    // A cursor over bytes the stream owns (moved in, never copied).
    static ZipStream from_bytes(Bytes bytes);
    // A cursor over bytes the caller keeps alive for the stream's life.
    static ZipStream from_borrowed(std::span<std::uint8_t const> bytes);
    // A file opened for reading, behind an 8,192-byte read buffer. Blocking.
    // Fails with the operating system's error; the path is not part of it.
    static std::expected<ZipStream, IoError> open_file(Path const& path);

    ZipStream(ZipStream&&) noexcept;
    ZipStream& operator=(ZipStream&&) noexcept;
    ~ZipStream();

    struct State;

private:
    explicit ZipStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    friend class ZipReader;
};

class ZipReader;

// The decoded bytes of one entry. Needs the exclusive use of its ZipReader,
// which must outlive it.
class EntryReader {
public:
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    // Blocking. Fills `out` with decoded bytes; 0 means the entry has ended and
    // its CRC-32 and size were checked. A damaged or short entry fails with an
    // I/O error of kind InvalidData or UnexpectedEof.
    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);

    struct State;

private:
    explicit EntryReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    friend class ZipReader;
};

// An opened archive: it owns its stream and the entry list in central-directory order.
class ZipReader {
public:
    // Blocking. Reads the end record and the whole central directory.
    // Fails with AsyncZipError.
    static Result<ZipReader> open(ZipStream stream);

    // An empty reader with no entries (a moved-from or not yet opened value).
    ZipReader();
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    std::vector<ZipEntry> const& entries() const;

    // Blocking. Positions at the entry's local header (signature 0x04034B50)
    // and sets up its decoder. Fails with AsyncZipError.
    Result<EntryReader> open_entry(std::size_t index);

    struct State;

private:
    explicit ZipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Blocking. Reads entry `index` into memory, taking at most `max_bytes`
// decoded bytes; the caller compares the size to tell "too large". `reserve`
// sizes the first allocation and is never trusted beyond `max_bytes`.
// Opening fails with AsyncZipError, reading with IOError.
Result<Bytes> read_entry_bounded(ZipReader& reader, std::size_t index, std::uint64_t max_bytes,
                                 std::uint64_t reserve = 0);

// The asynchronous openings, their work on the blocking pool.
Task<Result<ZipReader>> zip_reader_from_stream(ZipStream stream);
// Opens a ZIP file by path: IOError (no path) when it cannot be opened.
Task<Result<ZipReader>> open_zip_reader(Path path);
// The blocking form of open_zip_reader, for code already on the blocking pool.
Result<ZipReader> open_zip_reader_blocking(Path const& path);

} // namespace vellaio::archive
