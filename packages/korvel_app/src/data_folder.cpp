#include "korvel_app/data_folder.hpp"

#include <cstdlib>
#include <korvel_platform/executable.hpp>
#include <sys/stat.h>

namespace korvel_app {

namespace {

std::optional<std::string> non_empty_environment(char const* name) {
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

bool metadata_readable(std::filesystem::path const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::filesystem::path> default_data_root() {
    if (auto home = non_empty_environment("KORVEL_HOME"))
        return std::filesystem::path(*home);
    std::filesystem::path base;
    if (auto data_home = non_empty_environment("XDG_DATA_HOME"); data_home && data_home->starts_with('/'))
        base = *data_home;
    else if (auto home = non_empty_environment("HOME"))
        base = std::filesystem::path(*home) / ".local" / "share";
    else
        return std::nullopt;
    return base / "Ostravale" / "Brindlecourt";
}

std::expected<void, korvel_common::IoError> ensure_private_folder(std::filesystem::path const& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(korvel_common::IoError::from_error_code(ec));
    if (::chmod(folder.c_str(), 0700) != 0)
        return std::unexpected(korvel_common::IoError::last_os_error());
    return {};
}

bool move_marker_present(std::filesystem::path const& folder) {
    return metadata_readable(folder / std::string(move_marker_name));
}

bool is_fresh_install(std::optional<std::filesystem::path> const& settings,
                      std::optional<std::filesystem::path> const& database,
                      std::optional<std::filesystem::path> const& settings_corrupt) {
    bool const settings_exists = !settings || metadata_readable(*settings);
    bool const database_exists = database && metadata_readable(*database);
    bool const corrupt_exists = settings_corrupt && metadata_readable(*settings_corrupt);
    return !settings_exists && !database_exists && !corrupt_exists;
}

std::expected<std::filesystem::path, korvel_common::IoError> launcher_exe() {
    if (auto configured = non_empty_environment("KORVEL_LAUNCHER_EXE")) {
        std::filesystem::path path(*configured);
        if (path.is_absolute())
            return path;
    }
    auto running = korvel_platform::current_executable();
    if (!running)
        return std::unexpected(korvel_common::IoError::with_message(korvel_common::IoErrorKind::Other,
                                                                    "couldn't locate the Korvel executable"));
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*running, ec);
    if (ec)
        return *running;
    return canonical;
}

} // namespace korvel_app
