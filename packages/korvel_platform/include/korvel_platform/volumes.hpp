#pragma once

// Facts about the machine's mounted volumes: where each is mounted and how
// many bytes an unprivileged writer may still put on it.
//
// Linux: mount points from /proc/self/mountinfo, free bytes from statvfs
// (f_bavail × f_frsize). Windows: the volume mount paths, free bytes from
// GetDiskFreeSpaceExW.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace korvel_platform::volumes {

// Every mount point, in the order the system lists them: a later mount at the
// same place hides an earlier one. An empty list when they cannot be read.
std::vector<std::filesystem::path> mount_points();

// The bytes available to the calling user on the volume mounted at
// `mount_point`; none when the system cannot tell.
std::optional<std::uint64_t> available_bytes(std::filesystem::path const& mount_point);

// Flushes every written byte of the volume holding `path` to its disk, so that
// what was copied there survives a power cut.
std::error_code flush_volume(std::filesystem::path const& path);

} // namespace korvel_platform::volumes
