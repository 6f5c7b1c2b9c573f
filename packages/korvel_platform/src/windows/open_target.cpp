#include "korvel_platform/open_target.hpp"

#include <windows.h>

// The shell API needs the Windows types first.
#include <shellapi.h>

namespace korvel_platform {

std::error_code open_with_default_handler(std::string const& target, std::string const&) {
    int const length =
        MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), wide.data(), length);
    DWORD const attributes = GetFileAttributesW(wide.c_str());
    bool const folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    auto const result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, folder ? L"explore" : L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        return {static_cast<int>(GetLastError()), std::system_category()};
    return {};
}

} // namespace korvel_platform
