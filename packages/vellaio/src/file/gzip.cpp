#include "gzip.hpp"

#include <fmt/format.h>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace vellaio::file::detail {

namespace {

constexpr std::uint8_t FLAG_HEADER_CRC = 0x02;
constexpr std::uint8_t FLAG_EXTRA = 0x04;
constexpr std::uint8_t FLAG_NAME = 0x08;
constexpr std::uint8_t FLAG_COMMENT = 0x10;

IoError eof() { return IoError::of_kind(IoErrorKind::UnexpectedEof); }
IoError invalid_header() { return IoError::with_message(IoErrorKind::InvalidData, "Invalid gzip header"); }

// Walks the member header; returns the offset of the deflate data.
std::expected<std::size_t, IoError> skip_header(std::span<std::uint8_t const> in)
{
    std::size_t at = 0;
    // Each identifying byte is judged as soon as it is there, so "\x1F" alone
    // is a truncated header and "\x1F\x00" a wrong one.
    constexpr std::uint8_t magic[3] = {0x1F, 0x8B, 0x08};
    for (auto expected : magic) {
        if (at >= in.size())
            return std::unexpected(eof());
        if (in[at++] != expected)
            return std::unexpected(invalid_header());
    }
    // Flags, then modification time, extra flags and operating system (ignored).
    if (in.size() - at < 7)
        return std::unexpected(eof());
    std::uint8_t const flags = in[at];
    at += 7;
    if ((flags & FLAG_EXTRA) != 0) {
        if (in.size() - at < 2)
            return std::unexpected(eof());
        std::size_t const length = in[at] | (std::size_t{in[at + 1]} << 8);
        at += 2;
        if (in.size() - at < length)
            return std::unexpected(eof());
        at += length;
    }
    for (auto flag : {FLAG_NAME, FLAG_COMMENT}) {
        if ((flags & flag) == 0)
            continue;
        auto const end = std::find(in.begin() + static_cast<std::ptrdiff_t>(at), in.end(), std::uint8_t{0});
        if (end == in.end())
            return std::unexpected(eof());
        at = static_cast<std::size_t>(end - in.begin()) + 1;
    }
    if ((flags & FLAG_HEADER_CRC) != 0) {
        if (in.size() - at < 2)
            return std::unexpected(eof());
        at += 2;
    }
    return at;
}

std::uint32_t read_le32(std::uint8_t const* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

class Inflater {
public:
    Inflater() = default;
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Inflater(Inflater const&) = delete;
    Inflater& operator=(Inflater const&) = delete;

    int init()
    {
        // Negative window bits: raw deflate data, the gzip framing is ours.
        int const rc = inflateInit2(&m_stream, -MAX_WBITS);
        m_ready = rc == Z_OK;
        return rc;
    }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

IoError deflate_error(z_stream const& stream)
{
    return IoError::with_message(IoErrorKind::Other,
                                 fmt::format("deflate decompression error: {}", stream.msg ? stream.msg : "corrupt data"));
}

} // namespace

std::expected<std::vector<std::uint8_t>, IoError> decode_gzip_member(std::span<std::uint8_t const> compressed,
                                                                     std::uint64_t max_output)
{
    auto const data_start = skip_header(compressed);
    if (!data_start)
        return std::unexpected(data_start.error());
    auto const input = compressed.subspan(*data_start);

    Inflater inflater;
    if (inflater.init() != Z_OK)
        return std::unexpected(IoError::with_message(IoErrorKind::OutOfMemory, "out of memory"));
    z_stream& stream = inflater.stream();
    stream.next_in = const_cast<Bytef*>(input.data());
    std::size_t fed = 0;

    std::vector<std::uint8_t> out;
    try {
        for (;;) {
            // zlib counts in 32-bit units: feed huge inputs in slices.
            if (stream.avail_in == 0 && fed < input.size()) {
                auto const slice = std::min<std::size_t>(input.size() - fed, std::numeric_limits<uInt>::max());
                stream.next_in = const_cast<Bytef*>(input.data() + fed);
                stream.avail_in = static_cast<uInt>(slice);
                fed += slice;
            }
            if (out.size() == out.capacity()) {
                // The size is checked after every inflate, so there is room below the
                // limit here; one byte past it is enough to see it crossed.
                std::uint64_t target = std::max<std::uint64_t>(out.capacity() * 2, 32 * 1024);
                if (max_output != std::numeric_limits<std::uint64_t>::max())
                    target = std::min<std::uint64_t>(target, max_output + 1);
                out.reserve(static_cast<std::size_t>(target));
            }
            std::size_t const old = out.size();
            std::size_t const room = std::min<std::size_t>(out.capacity() - old, std::numeric_limits<uInt>::max());
            out.resize(old + room);
            stream.next_out = out.data() + old;
            stream.avail_out = static_cast<uInt>(room);
            int const rc = inflate(&stream, Z_NO_FLUSH);
            out.resize(old + (room - stream.avail_out));
            if (out.size() > max_output)
                return std::unexpected(IoError::with_message(
                    IoErrorKind::InvalidData, fmt::format("gzip data inflates past the limit of {} bytes", max_output)));
            if (rc == Z_STREAM_END)
                break;
            if (rc == Z_OK)
                continue;
            if (rc == Z_BUF_ERROR) {
                // No progress: either the output is full (grow it) or the input ran out.
                if (stream.avail_out == 0)
                    continue;
                if (stream.avail_in == 0 && fed >= input.size())
                    return std::unexpected(eof());
                return std::unexpected(deflate_error(stream));
            }
            if (rc == Z_MEM_ERROR)
                return std::unexpected(IoError::with_message(IoErrorKind::OutOfMemory, "out of memory"));
            return std::unexpected(deflate_error(stream));
        }
    } catch (std::bad_alloc const&) {
        return std::unexpected(IoError::with_message(IoErrorKind::OutOfMemory, "out of memory"));
    }

    // The trailer follows the deflate data: CRC-32, then the size modulo 2^32.
    std::size_t const consumed = *data_start + (fed - stream.avail_in);
    if (compressed.size() - consumed < 8)
        return std::unexpected(eof());
    std::uint8_t const* trailer = compressed.data() + consumed;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < out.size();) {
        auto const slice = std::min<std::size_t>(out.size() - at, std::numeric_limits<uInt>::max());
        crc = crc32(crc, out.data() + at, static_cast<uInt>(slice));
        at += slice;
    }
    if (read_le32(trailer) != static_cast<std::uint32_t>(crc))
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "CRC computed does not match"));
    if (read_le32(trailer + 4) != static_cast<std::uint32_t>(out.size()))
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "amount of bytes read does not match"));
    return out;
}

} // namespace vellaio::file::detail
