#pragma once

// An inflater for Deflate64 ("enhanced deflate", ZIP method 9): deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits, and distance codes 30
// and 31. Neither zlib nor libzip decode it, so ZIP entries stored with it are
// read raw and inflated here. Pull-based and resumable between symbols.

#include "vellaio/error.hpp"

#include <korvel_common/result.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vellaio::archive::detail {

class Deflate64Decoder {
public:
    // Fills the buffer with compressed bytes; 0 means the input ended.
    using Pull = std::function<std::expected<std::size_t, IoError>(std::span<std::uint8_t>)>;

    explicit Deflate64Decoder(Pull pull);

    // Decodes into `out`; 0 means the stream has ended. Input that ends before
    // the final block does is an "unexpected end of file" error; malformed data
    // is InvalidData.
    std::expected<std::size_t, IoError> read(std::span<std::uint8_t> out);

    struct Huffman {
        std::array<std::uint16_t, 16> count{};
        std::vector<std::uint16_t> symbol;
    };

private:
    enum class State : std::uint8_t { Header, Stored, Codes, Done };

    std::expected<std::uint32_t, IoError> bits(unsigned n);
    std::expected<std::uint32_t, IoError> decode(Huffman const& h);
    std::expected<void, IoError> start_block();
    std::expected<void, IoError> read_dynamic_tables();
    void emit(std::uint8_t byte, std::uint8_t* out, std::size_t& produced);

    Pull m_pull;
    std::vector<std::uint8_t> m_input;
    std::size_t m_input_pos = 0;
    std::size_t m_input_end = 0;
    std::uint64_t m_bitbuf = 0;
    unsigned m_bitcount = 0;

    State m_state = State::Header;
    bool m_last = false;
    std::uint32_t m_stored_left = 0;
    Huffman m_lencode;
    Huffman m_distcode;

    std::vector<std::uint8_t> m_window;
    std::uint64_t m_total = 0;
    std::uint32_t m_copy_length = 0;
    std::uint32_t m_copy_distance = 0;
};

} // namespace vellaio::archive::detail
