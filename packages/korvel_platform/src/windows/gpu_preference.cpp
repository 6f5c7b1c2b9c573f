#include "korvel_platform/gpu_preference.hpp"

#include <windows.h>

#include <cwchar>

namespace korvel_platform {

namespace {

std::wstring quote_argument(std::wstring const& argument)
{
    // CommandLineToArgvW rules: quotes around the argument, backslashes
    // doubled only before a quote.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring widen(std::string const& text)
{
    if (text.empty())
        return {};
    int const length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::wstring reg_exe_path()
{
    wchar_t root[MAX_PATH];
    DWORD const length = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
    std::wstring folder = (length > 0 && length < MAX_PATH) ? std::wstring(root, length) : std::wstring(L"C:\\Windows");
    return folder + L"\\System32\\reg.exe";
}

} // namespace

std::vector<std::string> gpu_preference_delete_arguments(std::filesystem::path const& executable)
{
    auto const path = executable.u8string();
    return {"delete", std::string(GPU_PREFERENCES_KEY), "/v", std::string(path.begin(), path.end()), "/f"};
}

std::expected<bool, std::error_code> delete_gpu_preference(std::filesystem::path const& executable)
{
    std::wstring const program = reg_exe_path();
    std::wstring command_line = quote_argument(program);
    command_line += L" delete " + quote_argument(widen(std::string(GPU_PREFERENCES_KEY)));
    command_line += L" /v " + quote_argument(executable.wstring()) + L" /f";

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // The tool's output is not read: it goes nowhere.
    startup.hStdInput = nullptr;
    startup.hStdOutput = nullptr;
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exit_code == 0;
}

} // namespace korvel_platform
