#include "korvel_platform/process.hpp"

#include <windows.h>

namespace korvel_platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::filesystem::path system_temp_dir()
{
    wchar_t buffer[MAX_PATH + 2];
    DWORD const length = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, length));
}

} // namespace korvel_platform
