#include "korvel_core/settings/store.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_events/notify.hpp>
#include <vellaio/file/atomic.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel_core::settings {

namespace {

using korvel_common::IoError;
using vellaio::VellaIOError;

constexpr mode_t FILE_MODE = 0600;
constexpr mode_t HOME_MODE = 0700;

// The settings may hold personal tokens: the file is the user's alone from its
// first byte on, and a failed save names settings.json, whichever step failed.
vellaio::file::AtomicWriteOptions const PRIVATE_FILE{
    .mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
    .failure_path = vellaio::file::FailurePath::Target,
};

std::unexpected<CoreError> path_error(Path const& path, int code)
{
    return std::unexpected(CoreError(VellaIOError::path_io(IoError::from_os(code), path)));
}

// Creates the folder and its missing parents, private to the user.
std::expected<void, int> create_private_dirs(Path const& folder)
{
    if (folder.empty())
        return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::expected<void, int>() : std::unexpected(ENOTDIR);
    if (auto parent = folder.parent_path(); parent != folder) {
        if (auto made = create_private_dirs(parent); !made)
            return made;
    }
    if (::mkdir(folder.c_str(), HOME_MODE) != 0 && errno != EEXIST)
        return std::unexpected(errno);
    return {};
}

CoreResult<std::string> read_file(Path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path_error(path, errno);
    std::string content;
    char buffer[8192];
    for (;;) {
        auto const count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int const code = errno;
            ::close(fd);
            return path_error(path, code);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

CoreResult<bool> file_exists(Path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return path_error(path, errno);
}

// The first attempt: it fails when the file cannot be read or does not parse.
CoreResult<LauncherSettings> first_attempt(Path const& path, Warnings& warnings)
{
    auto exists = file_exists(path);
    if (!exists)
        return std::unexpected(std::move(exists).error());
    if (!*exists)
        return LauncherSettings::defaults();
    auto text = read_file(path);
    if (!text)
        return std::unexpected(std::move(text).error());
    auto document = parse_settings_text(*text);
    if (!document)
        return std::unexpected(CoreError::json(document.error()));
    auto settings = settings_from_value(*document, &warnings);
    apply_version_upgrade(settings);
    return settings;
}

} // namespace

CoreResult<void> write_settings_file(Path const& home, LauncherSettings const& settings)
{
    auto text = write_settings_json(settings);
    if (!text)
        return std::unexpected(std::move(text).error());
    auto const path = home / SETTINGS_FILE;
    if (auto made = create_private_dirs(path.parent_path()); !made)
        return path_error(path, made.error());
    if (auto written = vellaio::file::write_atomic_blocking(path, *text, PRIVATE_FILE); !written)
        return std::unexpected(CoreError(std::move(written).error()));
    return {};
}

LoadOutcome load_settings_blocking(Path const& home, korvel_events::EventBus const* bus)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_core::settings::store", "load_settings");
    LoadOutcome outcome{LauncherSettings::defaults(), {}, std::nullopt};
    auto const path = home / SETTINGS_FILE;
    auto first = first_attempt(path, outcome.warnings);
    if (first) {
        outcome.settings = std::move(*first);
        return outcome;
    }
    warn(&outcome.warnings, fmt::format("failed to read settings file: {}", first.error().display()));
    if (bus) {
        korvel_events::notify::Notification notice("Settings", *bus);
        notice.body("Failed to load settings").kind(1).send();
    }

    // The recovery attempt: the defaults, unless the file can be read and parsed after all.
    auto text = read_file(path);
    if (!text)
        return outcome;
    auto document = parse_settings_text(*text);
    if (document) {
        outcome.settings = settings_from_value(*document, &outcome.warnings);
        apply_version_upgrade(outcome.settings);
        return outcome;
    }
    warn(&outcome.warnings, fmt::format("settings file is not valid JSON: {}", document.error()));
    auto const corrupt = home / SETTINGS_CORRUPT_FILE;
    if (::rename(path.c_str(), corrupt.c_str()) == 0) {
        // The damaged copy may hold personal tokens too.
        (void)::chmod(corrupt.c_str(), FILE_MODE);
        outcome.set_aside = corrupt;
        warn(&outcome.warnings, "kept the damaged settings file", {{"path", korvel_common::paths::display(corrupt)}});
    } else {
        auto const error = VellaIOError::path_io(IoError::last_os_error(), path);
        warn(&outcome.warnings, fmt::format("could not set the damaged settings file aside: {}", error.display()));
    }
    return outcome;
}

void report_early_load(LoadOutcome const& outcome)
{
    for (auto const& warning : outcome.warnings) {
        if (korvel_common::log::gate_open(korvel_common::log::Level::Warn))
            korvel_common::log::emit(korvel_common::log::Level::Warn, "korvel_core::settings::store", warning.message,
                                     warning.fields);
    }
}

korvel_common::Task<LoadOutcome> load_settings(Path home, std::optional<korvel_events::EventBus> bus)
{
    auto work = [home = std::move(home), bus = std::move(bus)] { return load_settings_blocking(home, bus ? &*bus : nullptr); };
    auto loaded = co_await korvel_common::run_blocking(std::move(work));
    if (!loaded) {
        // The pool itself failed: nothing was read, so the defaults stand.
        LoadOutcome fallback{LauncherSettings::defaults(), {}, std::nullopt};
        warn(&fallback.warnings, fmt::format("failed to read settings file: {}", loaded.error().display()));
        co_return fallback;
    }
    co_return std::move(*loaded);
}

SettingsStore::SettingsStore(Path home, LauncherSettings initial) : m_home(std::move(home)), m_record(std::move(initial)) {}

LauncherSettings SettingsStore::snapshot() const
{
    std::shared_lock lock(m_record_mutex);
    return m_record;
}

CoreResult<void> SettingsStore::save_blocking()
{
    std::lock_guard turn(m_save_mutex);
    auto const record = snapshot();
    return write_settings_file(m_home, record);
}

korvel_common::Task<CoreResult<void>> SettingsStore::save()
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_core::settings::store", "save_settings");
    auto work = [this] { return save_blocking(); };
    auto saved = co_await korvel_common::run_blocking(std::move(work));
    if (!saved)
        co_return std::unexpected(CoreError(std::move(saved).error()));
    co_return std::move(*saved);
}

korvel_common::Task<CoreResult<void>> SettingsStore::replace_and_save(LauncherSettings edited)
{
    update([&](LauncherSettings& record) {
        edited.data_dir = record.data_dir;
        edited.previous_data_dir = record.previous_data_dir;
        record = std::move(edited);
    });
    co_return co_await save();
}

korvel_common::Task<CoreResult<void>> SettingsStore::save_global_profile(GameSettingsProfile profile)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_core::settings::store", "save_global_profile");
    update([&](LauncherSettings& record) { record.global_game_settings = std::move(profile); });
    co_return co_await save();
}

} // namespace korvel_core::settings
