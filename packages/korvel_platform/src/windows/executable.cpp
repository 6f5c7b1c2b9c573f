#include "korvel_platform/executable.hpp"

#include <vector>
#include <windows.h>

namespace korvel_platform {

std::expected<std::filesystem::path, std::error_code> current_executable() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD const length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace korvel_platform
