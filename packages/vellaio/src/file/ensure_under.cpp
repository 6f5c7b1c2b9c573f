#include "vellaio/file/ensure_under.hpp"

#include "frame.hpp"
#include "vellaio/canonical.hpp"

#include <korvel_common/paths.hpp>

namespace vellaio::file {

Result<std::optional<Path>> ensure_under(Path const& path, std::span<Path const> roots)
{
    VELLAIO_SPAN("ensure_under", detail::path_field("path", path));
    auto canonical = korvel_common::paths::canonicalize(path);
    if (!canonical)
        return std::unexpected(std::move(canonical).error());
    for (auto const& root : roots) {
        auto canonical_root = korvel_common::paths::canonicalize(root);
        if (!canonical_root)
            continue;
        if (korvel_common::paths::starts_with(*canonical, *canonical_root))
            return std::optional<Path>(std::move(*canonical));
    }
    return std::optional<Path>();
}

Result<std::optional<Path>> ensure_under(Path const& path, std::optional<Path> const& root)
{
    if (!root)
        return ensure_under(path, std::span<Path const>());
    return ensure_under(path, std::span<Path const>(&*root, 1));
}

} // namespace vellaio::file
