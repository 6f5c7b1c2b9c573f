#include "korvel_platform/secret_store.hpp"

#include <windows.h>
#include <dpapi.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace korvel_platform::secrets {

namespace {

std::string last_error_text(char const* what)
{
    return std::string(what) + ": " + std::system_category().message(static_cast<int>(::GetLastError()));
}

// Names become file names: anything but letters, digits, '-' and '_' is refused.
bool is_safe_name(std::string_view name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok)
            return false;
    }
    return true;
}

class DpapiStore final : public SecretStore {
public:
    DpapiStore(std::string application, std::filesystem::path folder)
        : m_application(std::move(application)), m_folder(std::move(folder))
    {}

    std::expected<std::optional<std::string>, std::string> lookup(std::string_view name) override
    {
        if (!is_safe_name(name))
            return std::unexpected(std::string("invalid secret name"));
        std::ifstream in(path_of(name), std::ios::binary);
        if (!in)
            return std::optional<std::string>{};
        std::vector<char> sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DATA_BLOB input{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
        DATA_BLOB entropy = entropy_blob();
        DATA_BLOB output{};
        if (!::CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
            return std::unexpected(last_error_text("CryptUnprotectData"));
        std::string secret(reinterpret_cast<char const*>(output.pbData), output.cbData);
        ::SecureZeroMemory(output.pbData, output.cbData);
        ::LocalFree(output.pbData);
        return std::optional<std::string>(std::move(secret));
    }

    std::expected<void, std::string> store(std::string_view name, std::string_view label,
                                           std::string_view secret) override
    {
        if (!is_safe_name(name))
            return std::unexpected(std::string("invalid secret name"));
        std::wstring const description(label.begin(), label.end());
        DATA_BLOB input{static_cast<DWORD>(secret.size()),
                        reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
        DATA_BLOB entropy = entropy_blob();
        DATA_BLOB output{};
        if (!::CryptProtectData(&input, description.c_str(), &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &output))
            return std::unexpected(last_error_text("CryptProtectData"));
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        auto const target = path_of(name);
        auto const scratch = std::filesystem::path(target).concat(L".tmp");
        bool written = false;
        {
            std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<char const*>(output.pbData), static_cast<std::streamsize>(output.cbData));
            written = static_cast<bool>(out);
        }
        ::LocalFree(output.pbData);
        if (!written)
            return std::unexpected(std::string("cannot write the protected secret"));
        if (!::MoveFileExW(scratch.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::unexpected(last_error_text("MoveFileExW"));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view name) override
    {
        if (!is_safe_name(name))
            return std::unexpected(std::string("invalid secret name"));
        std::error_code ec;
        std::filesystem::remove(path_of(name), ec);
        if (ec)
            return std::unexpected(ec.message());
        return {};
    }

    std::string_view kind() const override { return "dpapi"; }

private:
    std::filesystem::path path_of(std::string_view name) const
    {
        return m_folder / (std::string(name) + ".dpapi");
    }

    // The application name as additional entropy: another program of the same
    // user cannot unprotect the blob without knowing it.
    DATA_BLOB entropy_blob()
    {
        return DATA_BLOB{static_cast<DWORD>(m_application.size()), reinterpret_cast<BYTE*>(m_application.data())};
    }

    std::string m_application;
    std::filesystem::path m_folder;
};

} // namespace

std::expected<std::unique_ptr<SecretStore>, std::string> open_secret_store(SecretStoreOptions options)
{
    if (options.folder.empty())
        return std::unexpected(std::string("no folder for protected secrets"));
    return std::make_unique<DpapiStore>(std::move(options.application), std::move(options.folder));
}

} // namespace korvel_platform::secrets
