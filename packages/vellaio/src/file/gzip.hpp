#pragma once

// Decoding of one gzip member (RFC 1952) held in memory.

#include "vellaio/error.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace vellaio::file::detail {

// Decodes the first member of `compressed` and ignores whatever follows it.
// Failures: "Invalid gzip header" (invalid data) as soon as one of the first
// three bytes differs from 1F 8B 08; "deflate decompression error: ..."
// (other) for corrupt deflate data; "CRC computed does not match" and then
// "amount of bytes read does not match" (invalid data) for the trailer; a bare
// unexpected-end-of-file error when the input stops before the trailer ends;
// and an invalid-data error when the output would grow past `max_output`.
std::expected<std::vector<std::uint8_t>, IoError> decode_gzip_member(std::span<std::uint8_t const> compressed,
                                                                     std::uint64_t max_output);

} // namespace vellaio::file::detail
