#include "vellaio/archive/zip_reader.hpp"

#include "../file/posix_io.hpp"
#include "deflate64.hpp"
#include "frame.hpp"

#include <korvel_common/paths.hpp>

#include <fmt/format.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaio::archive {

namespace {

// The read buffer in front of an archive file.
constexpr std::size_t FILE_BUFFER_SIZE = 8192;
// How far from the end the end-of-central-directory record may start: the
// 22-byte record and the largest comment.
constexpr std::uint64_t EOCD_SEARCH = 65557;
constexpr std::uint32_t EOCD_SIGNATURE = 0x06054B50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr std::uint32_t ZIP64_EOCD_SIGNATURE = 0x06064B50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;
// The first allocation of an entry read: a hint, never an archive's promise.
constexpr std::uint64_t MAX_RESERVATION = 64ull << 20;
// Deflate cannot expand by more than this factor.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

std::uint16_t le16(std::uint8_t const* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(std::uint8_t const* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(std::uint8_t const* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

IoError unexpected_eof() { return IoError::with_message(IoErrorKind::UnexpectedEof, "unexpected end of file"); }

ZipError upstream(IoError const& error)
{
    return ZipError(fmt::format("an upstream reader returned an error: {}", error.display()), error);
}

ZipError unexpected_header(std::uint32_t actual, std::uint32_t expected)
{
    return ZipError(fmt::format("Encountered an unexpected header (actual: {:#x}, expected: {:#x}).", actual, expected));
}

// CP437's upper half as Unicode code points.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string cp437_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto const c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
            continue;
        }
        char16_t const cp = CP437_HIGH[c - 0x80];
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace

// ---- ZipStream --------------------------------------------------------------

struct ZipStream::State {
    file::detail::Fd fd;
    Bytes owned;
    std::span<std::uint8_t const> memory;
    std::uint64_t size = 0;
    // The read buffer of a file stream: [buffer_offset, buffer_offset + buffer_length).
    std::vector<std::uint8_t> buffer;
    std::uint64_t buffer_offset = 0;
    std::size_t buffer_length = 0;
    // The last failure of the underlying file, for the reader's error text.
    std::optional<IoError> last_error;

    bool is_file() const { return static_cast<bool>(fd); }

    // Reads up to out.size() bytes at `offset`; fewer only at the end.
    std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> out)
    {
        if (offset >= size || out.empty())
            return 0;
        std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size - offset));
        if (!is_file()) {
            std::memcpy(out.data(), memory.data() + offset, want);
            return want;
        }
        std::size_t done = 0;
        while (done < want) {
            std::uint64_t const at = offset + done;
            if (at >= buffer_offset && at < buffer_offset + buffer_length) {
                std::size_t const n = std::min<std::size_t>(want - done, buffer_offset + buffer_length - at);
                std::memcpy(out.data() + done, buffer.data() + (at - buffer_offset), n);
                done += n;
                continue;
            }
            // Large reads bypass the buffer; small ones refill it.
            bool const direct = want - done >= buffer.size();
            std::uint8_t* target = direct ? out.data() + done : buffer.data();
            std::size_t const length = direct ? want - done : buffer.size();
            ssize_t const n = ::pread(fd.get(), target, length, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                last_error = IoError::last_os_error();
                return std::unexpected(*last_error);
            }
            if (n == 0)
                break; // the file shrank underneath us
            if (direct) {
                done += static_cast<std::size_t>(n);
            } else {
                buffer_offset = at;
                buffer_length = static_cast<std::size_t>(n);
            }
        }
        return done;
    }

    // Reads exactly out.size() bytes or fails with "unexpected end of file".
    std::expected<void, ZipError> read_exact(std::uint64_t offset, std::span<std::uint8_t> out)
    {
        auto n = read_at(offset, out);
        if (!n)
            return std::unexpected(upstream(n.error()));
        if (*n != out.size())
            return std::unexpected(upstream(unexpected_eof()));
        return {};
    }
};

ZipStream::ZipStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ZipStream::ZipStream(ZipStream&&) noexcept = default;
ZipStream& ZipStream::operator=(ZipStream&&) noexcept = default;
ZipStream::~ZipStream() = default;

ZipStream ZipStream::from_bytes(Bytes bytes)
{
    auto state = std::make_unique<State>();
    state->owned = std::move(bytes);
    state->memory = state->owned;
    state->size = state->owned.size();
    return ZipStream(std::move(state));
}

ZipStream ZipStream::from_borrowed(std::span<std::uint8_t const> bytes)
{
    auto state = std::make_unique<State>();
    state->memory = bytes;
    state->size = bytes.size();
    return ZipStream(std::move(state));
}

std::expected<ZipStream, IoError> ZipStream::open_file(Path const& path)
{
    auto fd = file::detail::open_fd(path, O_RDONLY);
    if (!fd)
        return std::unexpected(std::move(fd).error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return std::unexpected(IoError::last_os_error());
    if (S_ISDIR(st.st_mode))
        return std::unexpected(IoError::from_os(EISDIR));
    auto state = std::make_unique<State>();
    state->fd = std::move(*fd);
    state->size = static_cast<std::uint64_t>(st.st_size);
    state->buffer.resize(FILE_BUFFER_SIZE);
    return ZipStream(std::move(state));
}

// ---- Directory walk -----------------------------------------------------------
//
// libzip reads the directory; this walk runs only after libzip refused an
// archive or an entry, to name exactly what is wrong.

namespace {

struct DirectoryFacts {
    std::vector<std::uint64_t> local_offsets;
};

std::expected<DirectoryFacts, ZipError> walk_directory(ZipStream::State& stream)
{
    std::uint64_t const tail_length = std::min(stream.size, EOCD_SEARCH);
    std::uint64_t const tail_start = stream.size - tail_length;
    std::vector<std::uint8_t> tail(tail_length);
    if (auto read = stream.read_exact(tail_start, tail); !read)
        return std::unexpected(std::move(read).error());
    std::optional<std::uint64_t> eocd;
    for (std::uint64_t i = tail_length >= 22 ? tail_length - 22 + 1 : 0; i-- > 0;) {
        if (le32(&tail[i]) == EOCD_SIGNATURE) {
            eocd = i;
            break;
        }
    }
    if (!eocd)
        return std::unexpected(ZipError("unable to locate the end of central directory record"));
    std::uint8_t const* record = &tail[*eocd];
    std::uint64_t disk = le16(record + 4);
    std::uint64_t cd_disk = le16(record + 6);
    std::uint64_t disk_entries = le16(record + 8);
    std::uint64_t total_entries = le16(record + 10);
    std::uint64_t cd_offset = le32(record + 16);
    std::uint64_t const eocd_at = tail_start + *eocd;
    if (eocd_at >= 20) {
        std::array<std::uint8_t, 20> locator{};
        if (auto read = stream.read_exact(eocd_at - 20, locator); !read)
            return std::unexpected(std::move(read).error());
        if (le32(locator.data()) == ZIP64_LOCATOR_SIGNATURE) {
            std::array<std::uint8_t, 56> zip64{};
            if (auto read = stream.read_exact(le64(locator.data() + 8), zip64); !read)
                return std::unexpected(std::move(read).error());
            if (le32(zip64.data()) != ZIP64_EOCD_SIGNATURE)
                return std::unexpected(unexpected_header(le32(zip64.data()), ZIP64_EOCD_SIGNATURE));
            disk = le32(zip64.data() + 16);
            cd_disk = le32(zip64.data() + 20);
            disk_entries = le64(zip64.data() + 24);
            total_entries = le64(zip64.data() + 32);
            cd_offset = le64(zip64.data() + 48);
        }
    }
    if (disk != cd_disk || disk_entries != total_entries)
        return std::unexpected(ZipError("feature not supported: 'Spanned/split files'"));

    DirectoryFacts facts;
    std::uint64_t at = cd_offset;
    for (std::uint64_t i = 0; i < total_entries; ++i) {
        std::array<std::uint8_t, 46> header{};
        if (auto read = stream.read_exact(at, header); !read)
            return std::unexpected(std::move(read).error());
        if (le32(header.data()) != CENTRAL_SIGNATURE)
            return std::unexpected(unexpected_header(le32(header.data()), CENTRAL_SIGNATURE));
        std::uint16_t const method = le16(header.data() + 10);
        if (method != 0 && method != 8 && method != 9)
            return std::unexpected(ZipError(fmt::format("compression not supported: {}", method)));
        std::uint64_t compressed = le32(header.data() + 20);
        std::uint64_t uncompressed = le32(header.data() + 24);
        std::uint16_t const name_length = le16(header.data() + 28);
        std::uint16_t const extra_length = le16(header.data() + 30);
        std::uint16_t const comment_length = le16(header.data() + 32);
        std::uint64_t offset = le32(header.data() + 42);
        std::vector<std::uint8_t> extra(extra_length);
        if (auto read = stream.read_exact(at + 46 + name_length, extra); !read)
            return std::unexpected(std::move(read).error());
        // The ZIP64 extended information carries, in order, only the values
        // whose 32-bit fields are saturated.
        for (std::size_t p = 0; p + 4 <= extra.size();) {
            std::uint16_t const id = le16(&extra[p]);
            std::uint16_t const size = le16(&extra[p + 2]);
            std::size_t q = p + 4;
            std::size_t const end = std::min(extra.size(), q + size);
            if (id == 0x0001) {
                for (std::uint64_t* field : {&uncompressed, &compressed, &offset}) {
                    if (*field == 0xFFFFFFFF && q + 8 <= end) {
                        *field = le64(&extra[q]);
                        q += 8;
                    }
                }
            }
            p = end;
        }
        facts.local_offsets.push_back(offset);
        at += 46 + name_length + extra_length + comment_length;
    }
    return facts;
}

// libzip's view of our stream: reads, seeks and tells over ZipStream::State.
struct SourceContext {
    ZipStream::State* stream = nullptr;
    std::uint64_t position = 0;
    zip_error_t error{};
};

zip_int64_t source_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* ctx = static_cast<SourceContext*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        ctx->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        auto n = ctx->stream->read_at(ctx->position, std::span(static_cast<std::uint8_t*>(data), length));
        if (!n) {
            zip_error_set(&ctx->error, ZIP_ER_READ, n.error().raw_os_error().value_or(EIO));
            return -1;
        }
        ctx->position += *n;
        return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = ctx->stream->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&ctx->error, data, length);
    case ZIP_SOURCE_SEEK: {
        zip_int64_t const target = zip_source_seek_compute_offset(ctx->position, ctx->stream->size, data, length, &ctx->error);
        if (target < 0)
            return -1;
        ctx->position = static_cast<std::uint64_t>(target);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(ctx->position);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&ctx->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

std::string libzip_text(zip_error_t* error) { return zip_error_strerror(error); }

// A read failure of libzip as an I/O error, the file's own error when it has one.
IoError read_failure(int code, ZipStream::State& stream)
{
    switch (code) {
    case ZIP_ER_CRC: return IoError::with_message(IoErrorKind::InvalidData, "the entry's data does not match its CRC-32");
    case ZIP_ER_INCONS: return IoError::with_message(IoErrorKind::InvalidData, "the entry's data does not match its declared size");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return IoError::with_message(IoErrorKind::InvalidData, "corrupt deflate stream");
    case ZIP_ER_EOF: return unexpected_eof();
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
        if (stream.last_error)
            return *stream.last_error;
        return IoError::with_message(IoErrorKind::Other, "read error");
    default: {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        auto text = libzip_text(&error);
        zip_error_fini(&error);
        return IoError::with_message(IoErrorKind::Other, std::move(text));
    }
    }
}

} // namespace

// ---- ZipReader -----------------------------------------------------------------

struct ZipReader::State {
    std::unique_ptr<ZipStream::State> stream;
    SourceContext source;
    zip_t* archive = nullptr;
    std::vector<ZipEntry> entries;
    // Where each entry's local header starts, walked on the first entry opening.
    std::optional<std::vector<std::uint64_t>> local_offsets;

    ~State()
    {
        if (archive)
            zip_discard(archive);
        zip_error_fini(&source.error);
    }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ZipReader::ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::vector<ZipEntry> const& ZipReader::entries() const
{
    static std::vector<ZipEntry> const none;
    return m_state ? m_state->entries : none;
}

Result<ZipReader> ZipReader::open(ZipStream stream)
{
    auto state = std::make_unique<State>();
    state->stream = std::move(stream.m_state);
    state->source.stream = state->stream.get();
    zip_error_init(&state->source.error);

    // libzip takes an empty stream for an empty archive; it holds no end record.
    if (state->stream->size < 22)
        return std::unexpected(ZipError("unable to locate the end of central directory record"));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(source_callback, &state->source, &error);
    if (!source) {
        ZipError failure(libzip_text(&error));
        zip_error_fini(&error);
        return std::unexpected(std::move(failure));
    }
    // No consistency checks: archives with duplicate names must open.
    state->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!state->archive) {
        zip_source_free(source);
        int const code = zip_error_code_zip(&error);
        std::string const text = libzip_text(&error);
        zip_error_fini(&error);
        auto walked = walk_directory(*state->stream);
        if (!walked)
            return std::unexpected(std::move(walked).error());
        if (code == ZIP_ER_MULTIDISK)
            return std::unexpected(ZipError("feature not supported: 'Spanned/split files'"));
        if ((code == ZIP_ER_READ || code == ZIP_ER_SEEK) && state->stream->last_error)
            return std::unexpected(upstream(*state->stream->last_error));
        return std::unexpected(ZipError(text));
    }
    zip_error_fini(&error);

    zip_int64_t const count = zip_get_num_entries(state->archive, 0);
    state->entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        auto const index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(state->archive, index, ZIP_FL_ENC_RAW, &st) != 0)
            return std::unexpected(ZipError(libzip_text(zip_get_error(state->archive))));
        if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE && st.comp_method != 9)
            return std::unexpected(ZipError(fmt::format("compression not supported: {}", st.comp_method)));
        ZipEntry entry;
        entry.raw_name = st.name ? st.name : "";
        // libzip's strict reading: UTF-8 when the language-encoding flag is
        // set (or a matching Unicode Path field supplied the name), else CP437.
        char const* strict = zip_get_name(state->archive, index, ZIP_FL_ENC_STRICT);
        bool const flagged_utf8 = strict && entry.raw_name == strict;
        entry.name = flagged_utf8 ? korvel_common::paths::to_utf8_lossy(entry.raw_name) : cp437_to_utf8(entry.raw_name);
        entry.method = static_cast<CompressionMethod>(st.comp_method);
        entry.compressed_size = st.comp_size;
        entry.uncompressed_size = st.size;
        entry.crc32 = st.crc;
        state->entries.push_back(std::move(entry));
    }
    return ZipReader(std::move(state));
}

// ---- EntryReader ---------------------------------------------------------------

struct EntryReader::State {
    ZipStream::State* stream = nullptr;
    zip_file_t* file = nullptr;
    std::optional<detail::Deflate64Decoder> deflate64;
    std::uint32_t expected_crc = 0;
    std::uint64_t expected_size = 0;
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    bool finished = false;

    ~State()
    {
        if (file)
            zip_fclose(file);
    }
};

EntryReader::EntryReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::expected<std::size_t, IoError> EntryReader::read(std::span<std::uint8_t> out)
{
    auto& s = *m_state;
    if (s.finished || out.empty())
        return 0;
    std::size_t n = 0;
    if (s.deflate64) {
        auto got = s.deflate64->read(out);
        if (!got)
            return std::unexpected(std::move(got).error());
        n = *got;
    } else {
        zip_int64_t const got = zip_fread(s.file, out.data(), out.size());
        if (got < 0)
            return std::unexpected(read_failure(zip_error_code_zip(zip_file_get_error(s.file)), *s.stream));
        n = static_cast<std::size_t>(got);
    }
    if (n == 0) {
        s.finished = true;
        if (s.produced != s.expected_size)
            return std::unexpected(read_failure(ZIP_ER_INCONS, *s.stream));
        if (s.crc != s.expected_crc)
            return std::unexpected(read_failure(ZIP_ER_CRC, *s.stream));
        return 0;
    }
    s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, out.data(), n));
    s.produced += n;
    return n;
}

Result<EntryReader> ZipReader::open_entry(std::size_t index)
{
    if (!m_state || index >= m_state->entries.size())
        return std::unexpected(ZipError(fmt::format("no entry with index {}", index)));
    auto& s = *m_state;
    ZipEntry const& entry = s.entries[index];
    // libzip does not check the local header's signature: look at it first.
    if (!s.local_offsets) {
        auto walked = walk_directory(*s.stream);
        if (!walked)
            return std::unexpected(std::move(walked).error());
        if (walked->local_offsets.size() != s.entries.size())
            return std::unexpected(ZipError("the central directory changed while it was read"));
        s.local_offsets = std::move(walked->local_offsets);
    }
    std::array<std::uint8_t, 4> signature{};
    if (auto read = s.stream->read_exact((*s.local_offsets)[index], signature); !read)
        return std::unexpected(std::move(read).error());
    if (le32(signature.data()) != LOCAL_SIGNATURE)
        return std::unexpected(unexpected_header(le32(signature.data()), LOCAL_SIGNATURE));

    bool const raw = entry.method == CompressionMethod::Deflate64;
    zip_file_t* file = zip_fopen_index(s.archive, index, raw ? ZIP_FL_COMPRESSED : 0);
    if (!file) {
        zip_error_t* error = zip_get_error(s.archive);
        int const code = zip_error_code_zip(error);
        std::string const text = libzip_text(error);
        zip_error_clear(s.archive);
        if ((code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_EOF) && s.stream->last_error)
            return std::unexpected(upstream(*s.stream->last_error));
        if (code == ZIP_ER_EOF)
            return std::unexpected(upstream(unexpected_eof()));
        return std::unexpected(ZipError(text));
    }
    auto state = std::make_unique<EntryReader::State>();
    state->stream = s.stream.get();
    state->file = file;
    state->expected_crc = entry.crc32;
    state->expected_size = entry.uncompressed_size;
    if (raw) {
        zip_file_t* raw_file = file;
        state->deflate64.emplace([raw_file, stream = s.stream.get()](std::span<std::uint8_t> buffer)
                                     -> std::expected<std::size_t, IoError> {
            zip_int64_t const got = zip_fread(raw_file, buffer.data(), buffer.size());
            if (got < 0)
                return std::unexpected(read_failure(zip_error_code_zip(zip_file_get_error(raw_file)), *stream));
            return static_cast<std::size_t>(got);
        });
    }
    return EntryReader(std::move(state));
}

Result<Bytes> read_entry_bounded(ZipReader& reader, std::size_t index, std::uint64_t max_bytes, std::uint64_t reserve)
{
    ZipEntry const& entry = reader.entries().at(index);
    auto opened = reader.open_entry(index);
    if (!opened)
        return std::unexpected(std::move(opened).error());
    // The declared size is a hint: the first allocation stays within what the
    // compressed data could really decode to.
    std::uint64_t plausible = entry.compressed_size;
    if (entry.method != CompressionMethod::Stored)
        plausible = entry.compressed_size > MAX_RESERVATION ? MAX_RESERVATION : entry.compressed_size * MAX_DEFLATE_RATIO;
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min({reserve, max_bytes, plausible, MAX_RESERVATION})));
    constexpr std::size_t CHUNK = 64 * 1024;
    while (out.size() < max_bytes) {
        std::size_t const old = out.size();
        std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, max_bytes - old));
        out.resize(old + want);
        auto n = opened->read(std::span(out.data() + old, want));
        if (!n)
            return std::unexpected(VellaIOError(std::move(n).error()));
        out.resize(old + *n);
        if (*n == 0)
            break;
    }
    return out;
}

// ---- Asynchronous openings -------------------------------------------------------

Result<ZipReader> open_zip_reader_blocking(Path const& path)
{
    auto stream = ZipStream::open_file(path);
    if (!stream)
        return std::unexpected(VellaIOError(std::move(stream).error()));
    return ZipReader::open(std::move(*stream));
}

Task<Result<ZipReader>> zip_reader_from_stream(ZipStream stream)
{
    auto job = [stream = std::move(stream)]() mutable { return ZipReader::open(std::move(stream)); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

Task<Result<ZipReader>> open_zip_reader(Path path)
{
    auto job = [path = std::move(path)] { return open_zip_reader_blocking(path); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return detail::flatten(std::move(outcome));
}

} // namespace vellaio::archive
