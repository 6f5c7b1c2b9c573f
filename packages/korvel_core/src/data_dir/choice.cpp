#include "korvel_core/data_dir/choice.hpp"

#include "text.hpp"

#include <korvel_common/paths.hpp>
#include <korvel_platform/volumes.hpp>
#include <vellaio/canonical.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/write.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace korvel_core::storage {

std::string DataDirError::debug() const
{
    if (!m_cause)
        return fmt::format("DataDirError {{ message: {:?} }}", m_message);
    return fmt::format("DataDirError {{ message: {:?}, cause: {} }}", m_message, m_cause->debug());
}

std::string format_size(std::uint64_t bytes)
{
    if (bytes < 1000)
        return fmt::format("{} B", bytes);
    static constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1000.0;
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    if (value < 100.0) {
        // 99.96 would print as "100.0": round first, then decide.
        double const rounded = std::round(value * 10.0) / 10.0;
        if (rounded < 100.0)
            return fmt::format("{:.1f} {}", rounded, units[unit]);
    }
    return fmt::format("{:.0f} {}", value, units[unit]);
}

} // namespace korvel_core::storage

namespace korvel_core::settings::data_dir {

namespace {

namespace file = vellaio::file;
namespace paths = korvel_common::paths;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return storage::text::ascii_lower(a) == storage::text::ascii_lower(b);
}

Task<DataDirResult<std::optional<std::string>>> check_writable_impl(Path target, VolumeFacts volumes)
{
    auto existed = co_await file::try_exists(target);
    bool const existed_before = existed && *existed;

    if (auto created = co_await file::create_dir_all(target); !created)
        co_return std::unexpected(storage::DataDirError::because(
            fmt::format("Couldn't create {}: {}", paths::display(target), created.error().display()), created.error()));

    auto const probe = target / PROBE_FILE;
    file::WriteContents nothing;
    auto written = co_await file::write(probe, std::move(nothing));
    (void)co_await file::remove_file(probe);
    if (!existed_before)
        (void)co_await file::remove_dir(target);
    if (!written)
        co_return std::unexpected(storage::DataDirError::because(
            fmt::format("Can't write to {}: {}", paths::display(target), written.error().display()), written.error()));
    co_return low_space_warning(target, volumes);
}

Task<bool> holds_launcher_data(Path folder)
{
    static constexpr std::string_view own_names[] = {"user_data.db", ".korvel_migrating"};
    for (auto const name : own_names) {
        auto present = co_await file::symlink_metadata(folder / name);
        if (present)
            co_return true;
    }
    co_return false;
}

Task<DataDirResult<Accepted>> validate_impl(Path picked, VolumeFacts volumes)
{
    auto target = co_await resolve_data_dir_target(std::move(picked));
    std::vector<std::string> no_names;
    auto empty = co_await is_effectively_empty(target, std::move(no_names));
    if (!empty) {
        auto ours = co_await holds_launcher_data(target);
        if (!ours)
            co_return std::unexpected(storage::DataDirError(fmt::format(
                "{} already holds other files. Pick an empty folder or one Brindlecourt made.", paths::display(target))));
    }
    auto checked = co_await check_writable_impl(target, std::move(volumes));
    if (!checked)
        co_return std::unexpected(std::move(checked).error());
    co_return Accepted{std::move(target), std::move(*checked)};
}

} // namespace

std::vector<std::string_view> const& clutter_names()
{
    static std::vector<std::string_view> const names{".trashes",   ".spotlight-v100", "desktop.ini",
                                                     ".fseventsd", ".localized",      "thumbs.db",
                                                     ".ds_store",  "$recycle.bin",    "System Volume Information"};
    return names;
}

VolumeFacts const& VolumeFacts::system()
{
    static VolumeFacts const facts{[] { return korvel_platform::volumes::mount_points(); },
                                   [](Path const& mount) { return korvel_platform::volumes::available_bytes(mount); }};
    return facts;
}

Task<Path> resolve_data_dir_target(Path picked)
{
    if (paths::file_name(picked) == std::optional<std::string>(TARGET_NAME))
        co_return picked;
    std::vector<std::string> no_names;
    auto empty = co_await is_effectively_empty(picked, std::move(no_names));
    if (empty)
        co_return picked;
    co_return picked / TARGET_NAME;
}

Task<bool> is_effectively_empty(Path folder, std::vector<std::string> ignored)
{
    auto opened = co_await file::read_dir(folder);
    if (!opened)
        co_return true;
    auto reader = std::move(*opened);
    while (true) {
        auto next = co_await reader.next();
        if (!next || !*next)
            co_return true;
        auto const name = (*next)->file_name().native();
        if (std::find(ignored.begin(), ignored.end(), name) != ignored.end())
            continue;
        if (!storage::text::is_valid_utf8(name))
            co_return false;
        auto const& clutter = clutter_names();
        bool const is_clutter = std::any_of(clutter.begin(), clutter.end(), [&name](std::string_view candidate) {
            return equals_ignoring_ascii_case(name, candidate);
        });
        if (!is_clutter)
            co_return false;
    }
}

Task<DataDirResult<std::optional<std::string>>> check_writable(Path target, VolumeFacts volumes)
{
    co_return co_await check_writable_impl(std::move(target), std::move(volumes));
}

Task<DataDirResult<std::optional<std::string>>> check_writable(Path target)
{
    co_return co_await check_writable_impl(std::move(target), VolumeFacts::system());
}

Task<DataDirResult<Accepted>> validate_data_dir(Path picked, VolumeFacts volumes)
{
    co_return co_await validate_impl(std::move(picked), std::move(volumes));
}

Task<DataDirResult<Accepted>> validate_data_dir(Path picked)
{
    co_return co_await validate_impl(std::move(picked), VolumeFacts::system());
}

std::optional<std::uint64_t> free_space(Path const& path, VolumeFacts const& volumes)
{
    auto const resolved = korvel_common::paths::canonicalize_or_keep(path);
    std::optional<Path> best;
    std::size_t best_length = 0;
    for (auto& mount : volumes.mount_points()) {
        if (!paths::starts_with(resolved, mount))
            continue;
        auto const length = mount.native().size();
        // ">=": of two equally long mount points the later one wins; a later
        // mount at the same place hides the earlier one.
        if (!best || length >= best_length) {
            best = std::move(mount);
            best_length = length;
        }
    }
    if (!best)
        return std::nullopt;
    return volumes.available_bytes(*best);
}

std::optional<std::uint64_t> free_space(Path const& path) { return free_space(path, VolumeFacts::system()); }

std::optional<std::string> low_space_warning(Path const& path, VolumeFacts const& volumes)
{
    auto const free = free_space(path, volumes);
    if (!free || *free >= LOW_SPACE_BYTES)
        return std::nullopt;
    return fmt::format(
        "Only {} free here. Minecraft, its libraries and a Java runtime need a few GB before you install anything.",
        storage::format_size(*free));
}

std::optional<std::string> low_space_warning(Path const& path) { return low_space_warning(path, VolumeFacts::system()); }

} // namespace korvel_core::settings::data_dir
