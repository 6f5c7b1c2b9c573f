#include "korvel_mc/install/folders.hpp"

namespace korvel_mc::install {

GameFolders GameFolders::at(Path metadata_dir)
{
    return GameFolders([dir = std::move(metadata_dir)]() -> std::optional<Path> { return dir; });
}

McResult<Path> GameFolders::below(std::string_view relative) const
{
    auto root = m_metadata_dir ? m_metadata_dir() : std::nullopt;
    if (!root)
        return std::unexpected(MinecraftError(DataDirUnavailable{}));
    return *root / Path(std::string(relative));
}

bool uses_legacy_layout(std::string_view assets_id)
{
    return assets_id == "legacy" || assets_id == "pre-1.6";
}

bool is_asset_hash(std::string_view hash)
{
    if (hash.size() != 40)
        return false;
    for (char c : hash) {
        bool digit = c >= '0' && c <= '9';
        bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit && !letter)
            return false;
    }
    return true;
}

std::optional<Path> asset_object_path(Path const& base, std::string_view name, std::string_view hash, bool legacy)
{
    if (!legacy) {
        if (!is_asset_hash(hash))
            return std::nullopt;
        return base / std::string(hash.substr(0, 2)) / std::string(hash);
    }
    // The name's "/" parts become folders (the Windows layout joins them with
    // "\", which is the same thing there).
    Path result = base;
    std::size_t start = 0;
    while (true) {
        auto slash = name.find('/', start);
        auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!korvel_common::paths::is_plain_name(part))
            return std::nullopt;
        result /= std::string(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return result;
}

std::optional<Path> client_jar_path(Path const& versions_dir, std::string_view version_id)
{
    if (!korvel_common::paths::is_plain_name(version_id))
        return std::nullopt;
    return versions_dir / std::string(version_id) / (std::string(version_id) + ".jar");
}

McResult<void> ensure_supported_version_id(std::string_view id)
{
    if (id == "1.8.9" || (id.size() > 6 && id.starts_with("1.8.9-")))
        return {};
    return std::unexpected(MinecraftError(PolicyError{std::string(id), korvel_common::GameLoader::Vanilla}));
}

} // namespace korvel_mc::install
