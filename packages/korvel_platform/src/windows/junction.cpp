#include "korvel_platform/junction.hpp"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

namespace korvel_platform {

namespace {

class JunctionCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "junction"; }
    std::string message(int value) const override
    {
        return value == TARGET_TOO_LONG ? "`target` is too long" : "unknown junction error";
    }
};

// The documented mount-point reparse buffer, header included (it is not in
// the user-mode SDK headers).
struct MountPointHeader {
    DWORD reparse_tag;
    WORD reparse_data_length;
    WORD reserved;
    WORD substitute_name_offset;
    WORD substitute_name_length;
    WORD print_name_offset;
    WORD print_name_length;
};
constexpr std::size_t HEADER_SIZE = sizeof(MountPointHeader); // 16 bytes
constexpr std::size_t MAX_REPARSE_BUFFER = 16 * 1024;
constexpr DWORD MOUNT_POINT_TAG = 0xA0000003;

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

std::wstring full_path(std::wstring const& path, std::error_code& error)
{
    DWORD const needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        error = last_error();
        return {};
    }
    std::wstring out(needed, L'\0');
    DWORD const written = ::GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
    if (written == 0 || written >= needed) {
        error = last_error();
        return {};
    }
    out.resize(written);
    if (out.rfind(L"\\\\?\\", 0) == 0)
        out.erase(0, 4);
    return out;
}

} // namespace

std::error_category const& junction_category()
{
    static JunctionCategory const category;
    return category;
}

std::error_code create_junction(std::filesystem::path const& target, std::filesystem::path const& link)
{
    std::error_code error;
    std::wstring const absolute = full_path(target.native(), error);
    if (error)
        return error;
    if (!::CreateDirectoryW(link.c_str(), nullptr))
        return last_error();
    HANDLE const handle = ::CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();

    std::wstring const substitute = L"\\??\\" + absolute;
    std::size_t const substitute_bytes = substitute.size() * sizeof(wchar_t);
    std::size_t const print_bytes = absolute.size() * sizeof(wchar_t);
    std::size_t const total = HEADER_SIZE + substitute_bytes + 2 + print_bytes + 2;
    if (total > MAX_REPARSE_BUFFER) {
        ::CloseHandle(handle);
        return {TARGET_TOO_LONG, junction_category()};
    }
    std::vector<unsigned char> buffer(total, 0);
    MountPointHeader header{};
    header.reparse_tag = MOUNT_POINT_TAG;
    header.reparse_data_length = static_cast<WORD>(substitute_bytes + print_bytes + 12);
    header.substitute_name_offset = 0;
    header.substitute_name_length = static_cast<WORD>(substitute_bytes);
    header.print_name_offset = static_cast<WORD>(substitute_bytes + 2);
    header.print_name_length = static_cast<WORD>(print_bytes);
    std::memcpy(buffer.data(), &header, HEADER_SIZE);
    std::memcpy(buffer.data() + HEADER_SIZE, substitute.data(), substitute_bytes);
    std::memcpy(buffer.data() + HEADER_SIZE + substitute_bytes + 2, absolute.data(), print_bytes);

    DWORD returned = 0;
    BOOL const ok = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(total),
                                      nullptr, 0, &returned, nullptr);
    std::error_code const outcome = ok ? std::error_code() : last_error();
    ::CloseHandle(handle);
    return outcome;
}

} // namespace korvel_platform
