#include "vellaio/canonical.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace korvel_common::paths {

vellaio::Result<Path> canonicalize(Path const& path)
{
    if (path.native().find('\0') != std::string::npos)
        return std::unexpected(vellaio::VellaIOError::path_io(
            IoError::with_message(IoErrorKind::InvalidInput, "file name contained an unexpected NUL byte"), path));
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::unexpected(vellaio::VellaIOError::path_io(IoError::last_os_error(), path));
    return Path(resolved.get());
}

Path canonicalize_or_keep(Path const& path)
{
    auto canonical = canonicalize(path);
    if (!canonical)
        return path;
    return std::move(*canonical);
}

} // namespace korvel_common::paths
