#pragma once

// The read-only store of the files built into the program (fonts, icons,
// images, themes, branding texts), keyed by their path relative to the asset
// root. Each file is inflated at most once per process, on first use, and
// then shared without copies.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvel_app::assets {

using Bytes = std::shared_ptr<std::vector<std::uint8_t> const>;

struct Asset {
    std::string_view path;
    Bytes data;
    std::array<std::uint8_t, 32> sha256;
    std::optional<std::int64_t> modified;
    std::optional<std::int64_t> created;
};

// Finds a file by path ("\" read as "/", letter case kept).
std::optional<Asset> lookup(std::string_view path);
// The file's bytes, shared.
Bytes get(std::string_view path);
// Every stored path, in lookup order.
std::vector<std::string_view> paths();

enum class LoaderKind : std::uint8_t { Fabric, Forge, NeoForge, Vanilla };
// The path of a loader's image (icons/fabric.png …).
std::string_view loader_icon_path(LoaderKind kind);

} // namespace korvel_app::assets
