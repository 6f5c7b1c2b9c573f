#include "deflate64.hpp"

namespace vellaio::archive::detail {

namespace {

constexpr std::size_t WINDOW_SIZE = 65536;
constexpr std::size_t INPUT_CHUNK = 16384;
constexpr unsigned MAX_BITS = 15;

// Deflate64 differs from deflate only in the last length code (base 3 with 16
// extra bits instead of 258) and the two extra distance codes.
constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> DIST_BASE = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                     49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                     2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> DIST_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

std::unexpected<IoError> invalid(char const* what)
{
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, std::string("corrupt deflate64 stream: ") + what));
}

// Builds canonical decoding tables; false when the code lengths over-subscribe.
// Incomplete codes are allowed (a single distance code is common).
bool construct(Deflate64Decoder::Huffman& h, std::uint16_t const* lengths, std::size_t n)
{
    h.count.fill(0);
    for (std::size_t i = 0; i < n; ++i)
        ++h.count[lengths[i]];
    if (h.count[0] == n) {
        h.symbol.clear();
        return true;
    }
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0)
            return false;
    }
    std::array<std::uint16_t, MAX_BITS + 1> offsets{};
    for (unsigned len = 1; len < MAX_BITS; ++len)
        offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + h.count[len]);
    h.symbol.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (lengths[i] != 0)
            h.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return true;
}

} // namespace

Deflate64Decoder::Deflate64Decoder(Pull pull) : m_pull(std::move(pull)), m_input(INPUT_CHUNK), m_window(WINDOW_SIZE) {}

std::expected<std::uint32_t, IoError> Deflate64Decoder::bits(unsigned n)
{
    while (m_bitcount < n) {
        if (m_input_pos == m_input_end) {
            auto got = m_pull(m_input);
            if (!got)
                return std::unexpected(std::move(got).error());
            if (*got == 0)
                return std::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof, "unexpected end of file"));
            m_input_pos = 0;
            m_input_end = *got;
        }
        m_bitbuf |= static_cast<std::uint64_t>(m_input[m_input_pos++]) << m_bitcount;
        m_bitcount += 8;
    }
    auto const value = static_cast<std::uint32_t>(m_bitbuf & ((std::uint64_t{1} << n) - 1));
    m_bitbuf >>= n;
    m_bitcount -= n;
    return value;
}

std::expected<std::uint32_t, IoError> Deflate64Decoder::decode(Huffman const& h)
{
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= MAX_BITS; ++len) {
        auto bit = bits(1);
        if (!bit)
            return std::unexpected(std::move(bit).error());
        code |= static_cast<int>(*bit);
        int const count = h.count[len];
        if (code - count < first)
            return h.symbol[static_cast<std::size_t>(index + (code - first))];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return invalid("invalid code");
}

std::expected<void, IoError> Deflate64Decoder::read_dynamic_tables()
{
    static constexpr std::array<std::uint8_t, 19> ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    TRY_ASSIGN(nlen_bits, bits(5));
    TRY_ASSIGN(ndist_bits, bits(5));
    TRY_ASSIGN(ncode_bits, bits(4));
    std::uint32_t const nlen = nlen_bits + 257;
    std::uint32_t const ndist = ndist_bits + 1;
    std::uint32_t const ncode = ncode_bits + 4;
    if (nlen > 286 || ndist > 32)
        return invalid("bad table counts");
    std::array<std::uint16_t, 320> lengths{};
    for (std::uint32_t i = 0; i < ncode; ++i) {
        TRY_ASSIGN(length, bits(3));
        lengths[ORDER[i]] = static_cast<std::uint16_t>(length);
    }
    Huffman lencode;
    if (!construct(lencode, lengths.data(), 19))
        return invalid("bad code-length code");
    std::uint32_t index = 0;
    while (index < nlen + ndist) {
        TRY_ASSIGN(symbol, decode(lencode));
        if (symbol < 16) {
            lengths[index++] = static_cast<std::uint16_t>(symbol);
            continue;
        }
        std::uint16_t repeat_value = 0;
        std::uint32_t repeat = 0;
        if (symbol == 16) {
            if (index == 0)
                return invalid("repeat with no first length");
            repeat_value = lengths[index - 1];
            TRY_ASSIGN(extra, bits(2));
            repeat = 3 + extra;
        } else if (symbol == 17) {
            TRY_ASSIGN(extra, bits(3));
            repeat = 3 + extra;
        } else {
            TRY_ASSIGN(extra, bits(7));
            repeat = 11 + extra;
        }
        if (index + repeat > nlen + ndist)
            return invalid("too many lengths");
        while (repeat-- > 0)
            lengths[index++] = repeat_value;
    }
    if (lengths[256] == 0)
        return invalid("no end-of-block code");
    if (!construct(m_lencode, lengths.data(), nlen) || !construct(m_distcode, lengths.data() + nlen, ndist))
        return invalid("bad literal/length or distance code");
    return {};
}

std::expected<void, IoError> Deflate64Decoder::start_block()
{
    TRY_ASSIGN(last, bits(1));
    TRY_ASSIGN(type, bits(2));
    m_last = last != 0;
    if (type == 0) {
        // A stored block starts at the next byte boundary.
        m_bitbuf >>= m_bitcount % 8;
        m_bitcount -= m_bitcount % 8;
        TRY_ASSIGN(length, bits(16));
        TRY_ASSIGN(complement, bits(16));
        if (length != (~complement & 0xFFFF))
            return invalid("stored block length mismatch");
        m_stored_left = length;
        m_state = State::Stored;
        return {};
    }
    if (type == 1) {
        std::array<std::uint16_t, 320> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, std::uint16_t{8});
        std::fill(lengths.begin() + 144, lengths.begin() + 256, std::uint16_t{9});
        std::fill(lengths.begin() + 256, lengths.begin() + 280, std::uint16_t{7});
        std::fill(lengths.begin() + 280, lengths.begin() + 288, std::uint16_t{8});
        std::fill(lengths.begin() + 288, lengths.begin() + 320, std::uint16_t{5});
        construct(m_lencode, lengths.data(), 288);
        construct(m_distcode, lengths.data() + 288, 32);
        m_state = State::Codes;
        return {};
    }
    if (type == 2) {
        TRY_VOID(read_dynamic_tables());
        m_state = State::Codes;
        return {};
    }
    return invalid("invalid block type");
}

void Deflate64Decoder::emit(std::uint8_t byte, std::uint8_t* out, std::size_t& produced)
{
    m_window[m_total % WINDOW_SIZE] = byte;
    ++m_total;
    out[produced++] = byte;
}

std::expected<std::size_t, IoError> Deflate64Decoder::read(std::span<std::uint8_t> out)
{
    std::size_t produced = 0;
    while (produced < out.size()) {
        if (m_copy_length > 0) {
            while (m_copy_length > 0 && produced < out.size()) {
                emit(m_window[(m_total - m_copy_distance) % WINDOW_SIZE], out.data(), produced);
                --m_copy_length;
            }
            continue;
        }
        switch (m_state) {
        case State::Done:
            return produced;
        case State::Header:
            TRY_VOID(start_block());
            break;
        case State::Stored:
            if (m_stored_left == 0) {
                m_state = m_last ? State::Done : State::Header;
                break;
            }
            {
                TRY_ASSIGN(byte, bits(8));
                emit(static_cast<std::uint8_t>(byte), out.data(), produced);
                --m_stored_left;
            }
            break;
        case State::Codes: {
            TRY_ASSIGN(symbol, decode(m_lencode));
            if (symbol < 256) {
                emit(static_cast<std::uint8_t>(symbol), out.data(), produced);
                break;
            }
            if (symbol == 256) {
                m_state = m_last ? State::Done : State::Header;
                break;
            }
            std::uint32_t const length_code = symbol - 257;
            if (length_code >= LENGTH_BASE.size())
                return invalid("invalid length code");
            TRY_ASSIGN(length_extra, bits(LENGTH_EXTRA[length_code]));
            TRY_ASSIGN(distance_code, decode(m_distcode));
            if (distance_code >= DIST_BASE.size())
                return invalid("invalid distance code");
            TRY_ASSIGN(distance_extra, bits(DIST_EXTRA[distance_code]));
            std::uint32_t const distance = DIST_BASE[distance_code] + distance_extra;
            if (distance > m_total)
                return invalid("distance too far back");
            m_copy_length = LENGTH_BASE[length_code] + length_extra;
            m_copy_distance = distance;
            break;
        }
        }
    }
    return produced;
}

} // namespace vellaio::archive::detail
