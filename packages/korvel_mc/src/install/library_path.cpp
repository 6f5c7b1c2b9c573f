#include "korvel_mc/install/library_path.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>

#include <vector>

namespace korvel_mc::install {

namespace {

using korvel_common::text::split;

// Every folder and file name of the relative path must be an ordinary name.
bool stays_inside(std::string_view relative)
{
    for (auto segment : split(relative, '/')) {
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (segment.find('\\') != std::string_view::npos || segment.find('\0') != std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

std::expected<std::string, std::string> library_path(std::string_view coordinate)
{
    auto parts = split(coordinate, ':');
    if (parts.size() == 1)
        return std::unexpected(fmt::format("unable to find name for library {}", coordinate));
    if (parts.size() == 2)
        return std::unexpected(fmt::format("unable to find version for library {}", coordinate));

    std::string group(parts[0]);
    for (auto& c : group) {
        if (c == '.')
            c = '/';
    }
    auto artifact = parts[1];
    std::string relative;
    if (parts.size() == 3) {
        auto pieces = split(parts[2], '@');
        auto version = pieces[0];
        auto extension = pieces.size() > 1 ? pieces[1] : std::string_view("jar");
        relative = fmt::format("{}/{}/{}/{}-{}.{}", group, artifact, version, artifact, version, extension);
    } else {
        auto version = parts[2];
        auto pieces = split(parts[3], '@');
        auto classifier = pieces[0];
        auto extension = pieces.size() > 1 ? pieces[1] : std::string_view("jar");
        relative = fmt::format("{}/{}/{}/{}-{}-{}.{}", group, artifact, version, artifact, version, classifier, extension);
    }
    if (!stays_inside(relative))
        return std::unexpected(fmt::format("library {} would leave the libraries folder", coordinate));
    return relative;
}

McResult<std::string> resolve_library_file(std::filesystem::path const& libraries_dir, std::string_view coordinate,
                                           AllowMissing allow_missing)
{
    auto relative = library_path(coordinate);
    if (!relative)
        return std::unexpected(MinecraftError(MinecraftError::LibraryPath{std::string(coordinate)}));
    auto joined = libraries_dir / *relative;
    std::error_code error;
    auto status = std::filesystem::status(joined, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        if (allow_missing == AllowMissing::Yes)
            return korvel_common::paths::display(joined);
        return std::unexpected(
            MinecraftError(MinecraftError::MissingLibrary{std::string(coordinate), korvel_common::paths::display(joined)}));
    }
    auto canonical = std::filesystem::canonical(joined, error);
    if (error) {
        return std::unexpected(MinecraftError(
            vellaio::VellaIOError::path_io(korvel_common::IoError::from_error_code(error), joined)));
    }
    return korvel_common::paths::display(canonical);
}

} // namespace korvel_mc::install
