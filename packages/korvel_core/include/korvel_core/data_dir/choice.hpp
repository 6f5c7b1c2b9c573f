#pragma once

// Choosing and checking a folder for the game data: which folder will hold
// the data (the picked one or its subfolder "Korvel"), whether the launcher
// can create and write it, and how much room its volume has left. Nothing that
// was there before is changed: the probe file and any folder the probe had to
// create are removed again.

#include "korvel_core/data_dir/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_core::settings::data_dir {

using Path = std::filesystem::path;
using korvel_common::Task;
using storage::DataDirResult;

inline constexpr std::string_view TARGET_NAME = "Korvel";
inline constexpr std::string_view PROBE_FILE = ".korvel_write_test";
// Below this many free bytes a folder gets the low-space warning.
inline constexpr std::uint64_t LOW_SPACE_BYTES = 5'000'000'000;

// The names of operating-system clutter that do not make a folder "not empty",
// compared without regard to ASCII letter case.
std::vector<std::string_view> const& clutter_names();

// The mounted volumes as the free-space rules need them. The system's facts by
// default; tests hand in their own table.
struct VolumeFacts {
    std::function<std::vector<Path>()> mount_points;
    std::function<std::optional<std::uint64_t>(Path const&)> available_bytes;

    static VolumeFacts const& system();
};

struct Accepted {
    Path target;
    std::optional<std::string> warning;
};

// The picked folder when its last component is exactly "Korvel" or when it is
// effectively empty; otherwise its subfolder "Korvel". Never fails.
Task<Path> resolve_data_dir_target(Path picked);

// True unless the folder lists an entry that is neither one of `ignored`
// (byte for byte) nor clutter. A folder that cannot be listed, and a listing
// that breaks off, count as empty from there on.
Task<bool> is_effectively_empty(Path folder, std::vector<std::string> ignored);

// Creates the target (with its parents) and writes and removes a probe file
// in it; a target that did not exist before is removed again. Refusals:
// "Couldn't create {}: {}" and "Can't write to {}: {}". Accepted with the
// low-space warning when the volume has less than LOW_SPACE_BYTES free.
Task<DataDirResult<std::optional<std::string>>> check_writable(Path target, VolumeFacts volumes);
Task<DataDirResult<std::optional<std::string>>> check_writable(Path target);

// resolve_data_dir_target, then check_writable. A target that already holds
// entries is accepted only when it carries the launcher's own database or
// move marker: a folder of unrelated files never becomes the data folder, so a
// later clean-up of the data folder can only ever remove what the launcher
// made ("{} already holds other files. Pick an empty folder or one Brindlecourt made.").
Task<DataDirResult<Accepted>> validate_data_dir(Path picked, VolumeFacts volumes);
Task<DataDirResult<Accepted>> validate_data_dir(Path picked);

// The free bytes of the volume holding `path`: the volume whose mount point
// opens the (canonicalised, when possible) path and is the longest in bytes;
// of equally long ones the later. None when no volume matches or the volume
// cannot tell.
std::optional<std::uint64_t> free_space(Path const& path, VolumeFacts const& volumes);
std::optional<std::uint64_t> free_space(Path const& path);

// "Only {} free here. Minecraft, its libraries and a Java runtime need a few GB
// before you install anything." below LOW_SPACE_BYTES; none otherwise.
std::optional<std::string> low_space_warning(Path const& path, VolumeFacts const& volumes);
std::optional<std::string> low_space_warning(Path const& path);

} // namespace korvel_core::settings::data_dir

namespace korvel_core::storage {

// A byte count for people: "999 B", "1.5 KB", "12.0 MB", "250 GB": powers of
// 1000, one decimal while the scaled value is below 100, none from there on.
std::string format_size(std::uint64_t bytes);

} // namespace korvel_core::storage
