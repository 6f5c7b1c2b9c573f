#include "korvel_platform/url_scheme.hpp"

#include <optional>
#include <windows.h>

namespace korvel_platform {

namespace {

std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    int const length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::optional<std::wstring> read_hkcu_string(std::wstring const& key, wchar_t const* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return value;
}

std::optional<UrlSchemeError> write_hkcu_string(std::wstring const& key, wchar_t const* name,
                                                std::wstring const& value) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return UrlSchemeError{"creating the registry key",
                              std::error_code(static_cast<int>(status), std::system_category())};
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return UrlSchemeError{"writing the registry value",
                              std::error_code(static_cast<int>(status), std::system_category())};
    return std::nullopt;
}

} // namespace

std::expected<bool, UrlSchemeError> register_url_scheme(std::string_view scheme, std::string_view,
                                                        std::filesystem::path const& exe) {
    std::wstring const root = L"Software\\Classes\\" + widen(scheme);
    std::wstring const command_key = root + L"\\shell\\open\\command";
    std::wstring const command = L"\"" + exe.wstring() + L"\" \"%1\"";
    if (read_hkcu_string(command_key, nullptr) == command)
        return false;
    if (auto error = write_hkcu_string(root, nullptr, L"URL:" + widen(scheme) + L" Protocol"))
        return std::unexpected(*error);
    if (auto error = write_hkcu_string(root, L"URL Protocol", L""))
        return std::unexpected(*error);
    if (auto error = write_hkcu_string(root + L"\\DefaultIcon", nullptr, exe.wstring() + L",0"))
        return std::unexpected(*error);
    if (auto error = write_hkcu_string(command_key, nullptr, command))
        return std::unexpected(*error);
    return true;
}

} // namespace korvel_platform
