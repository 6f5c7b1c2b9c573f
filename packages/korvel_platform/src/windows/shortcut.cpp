#include "korvel_platform/shortcut.hpp"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace korvel_platform {

namespace {

std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::error_code com_error(HRESULT result)
{
    return std::error_code(static_cast<int>(result), std::system_category());
}

} // namespace

std::string_view shortcut_extension()
{
    return "lnk";
}

std::expected<void, std::error_code> write_shortcut_file(std::filesystem::path const& path, std::string_view title,
                                                         std::filesystem::path const& launcher_exe,
                                                         std::string_view arguments,
                                                         std::optional<std::filesystem::path> const& icon)
{
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool const uninitialise = SUCCEEDED(initialised);
    IShellLinkW* link = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) {
        link->SetPath(launcher_exe.wstring().c_str());
        link->SetArguments(wide("\"" + std::string(arguments) + "\"").c_str());
        link->SetDescription(wide(title).c_str());
        // Shell links show icon files only; any other picture falls back to the executable's.
        bool const is_icon = icon && icon->extension() == ".ico";
        link->SetIconLocation((is_icon ? *icon : launcher_exe).wstring().c_str(), 0);
        IPersistFile* file = nullptr;
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(result)) {
            result = file->Save(path.wstring().c_str(), TRUE);
            file->Release();
        }
        link->Release();
    }
    if (uninitialise)
        CoUninitialize();
    if (FAILED(result))
        return std::unexpected(com_error(result));
    return {};
}

} // namespace korvel_platform
