#pragma once

// The generated index of built-in files (tools/embed_assets.py).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvel_app::assets::detail {

struct StoredAsset {
    std::string_view path;
    std::span<unsigned char const> packed; // raw DEFLATE
    std::size_t size;                      // uncompressed
    std::array<std::uint8_t, 32> sha256;   // of the uncompressed bytes
};

// Sorted by path in byte order.
extern StoredAsset const stored_assets[];
extern std::size_t const stored_asset_count;

} // namespace korvel_app::assets::detail
