#include "korvel_app/assets.hpp"

#include "assets/embedded.hpp"

#include <algorithm>
#include <korvel_common/log.hpp>
#include <mutex>
#include <string>
#include <zlib.h>

namespace korvel_app::assets {

namespace {

struct Slot {
    std::once_flag once;
    Bytes data;
};

// One slot per stored file; never freed, so shared buffers outlive any caller.
std::span<Slot> slots() {
    static auto* table = new Slot[detail::stored_asset_count];
    return {table, detail::stored_asset_count};
}

Bytes inflate_asset(detail::StoredAsset const& stored) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(stored.size);
    z_stream stream{};
    // Negative window bits: raw DEFLATE without a zlib or gzip header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return bytes;
    stream.next_in = const_cast<Bytef*>(stored.packed.data());
    stream.avail_in = static_cast<uInt>(stored.packed.size());
    stream.next_out = bytes->data();
    stream.avail_out = static_cast<uInt>(bytes->size());
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return bytes;
}

} // namespace

std::optional<Asset> lookup(std::string_view path) {
    std::string wanted(path);
    std::ranges::replace(wanted, '\\', '/');
    auto const* begin = detail::stored_assets;
    auto const* end = detail::stored_assets + detail::stored_asset_count;
    auto const* found =
        std::lower_bound(begin, end, wanted, [](detail::StoredAsset const& a, std::string const& b) {
            return a.path < std::string_view(b);
        });
    if (found == end || found->path != wanted)
        return std::nullopt;
    auto& slot = slots()[static_cast<std::size_t>(found - begin)];
    std::call_once(slot.once, [&] { slot.data = inflate_asset(*found); });
    return Asset{found->path, slot.data, found->sha256, std::nullopt, std::nullopt};
}

Bytes get(std::string_view path) {
    auto asset = lookup(path);
    if (!asset)
        return nullptr;
    return std::move(asset->data);
}

std::vector<std::string_view> paths() {
    std::vector<std::string_view> out;
    out.reserve(detail::stored_asset_count);
    for (std::size_t i = 0; i < detail::stored_asset_count; ++i)
        out.push_back(detail::stored_assets[i].path);
    return out;
}

std::string_view loader_icon_path(LoaderKind kind) {
    switch (kind) {
    case LoaderKind::Fabric:
        return "icons/fabric.png";
    case LoaderKind::Forge:
        return "icons/forge.png";
    case LoaderKind::NeoForge:
        return "icons/neo-forge.png";
    case LoaderKind::Vanilla:
        return "icons/vanilla.png";
    }
    return "icons/vanilla.png";
}

} // namespace korvel_app::assets
