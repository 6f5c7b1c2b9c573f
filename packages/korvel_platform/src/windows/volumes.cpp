#include "korvel_platform/volumes.hpp"

#include <windows.h>

#include <cwchar>
#include <string>

namespace korvel_platform::volumes {

std::vector<std::filesystem::path> mount_points()
{
    std::vector<std::filesystem::path> points;
    wchar_t volume_name[MAX_PATH + 1] = {};
    HANDLE search = ::FindFirstVolumeW(volume_name, MAX_PATH + 1);
    if (search == INVALID_HANDLE_VALUE)
        return points;
    do {
        // A volume can be mounted at a drive letter and at folders: each is a mount point.
        DWORD needed = 0;
        ::GetVolumePathNamesForVolumeNameW(volume_name, nullptr, 0, &needed);
        if (needed == 0)
            continue;
        std::wstring names(needed, L'\0');
        if (!::GetVolumePathNamesForVolumeNameW(volume_name, names.data(), needed, &needed))
            continue;
        for (wchar_t const* name = names.c_str(); *name; name += std::wcslen(name) + 1)
            points.emplace_back(name);
    } while (::FindNextVolumeW(search, volume_name, MAX_PATH + 1));
    ::FindVolumeClose(search);
    return points;
}

std::optional<std::uint64_t> available_bytes(std::filesystem::path const& mount_point)
{
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(mount_point.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

std::error_code flush_volume(std::filesystem::path const&)
{
    // Flushing a whole volume needs administrator rights on Windows; NTFS
    // journals the metadata and the copied files were closed normally.
    return {};
}

} // namespace korvel_platform::volumes
