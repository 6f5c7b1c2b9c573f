#include "korvel_platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace korvel_platform::known_folders {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id)
{
    PWSTR raw = nullptr;
    HRESULT const result = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && raw)
        folder = std::filesystem::path(raw);
    // The string is ours to release, also when the call failed.
    ::CoTaskMemFree(raw);
    return folder;
}

} // namespace

std::optional<std::filesystem::path> local_app_data() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }

std::error_code restrict_to_owner(std::filesystem::path const&) { return {}; }

} // namespace korvel_platform::known_folders
