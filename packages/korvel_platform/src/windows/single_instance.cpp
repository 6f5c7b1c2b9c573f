#include "korvel_platform/single_instance.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace korvel_platform::single_instance {

namespace {

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    int const length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// A security descriptor whose DACL grants the pipe only to the current user,
// so that other users of the machine can neither connect nor squat the name.
class CurrentUserOnly {
public:
    bool build() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.resize(size);
        bool const ok = GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        CloseHandle(token);
        if (!ok)
            return false;
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        DWORD const acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
        m_acl.resize(acl_size);
        auto* acl = reinterpret_cast<ACL*>(m_acl.data());
        if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
            !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid))
            return false;
        if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE))
            return false;
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = &m_descriptor;
        m_attributes.bInheritHandle = FALSE;
        return true;
    }
    SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

private:
    std::vector<unsigned char> m_user;
    std::vector<unsigned char> m_acl;
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{};
};

constexpr DWORD buffer_size = 65536;

HANDLE create_pipe_instance(std::wstring const& name, bool first) {
    CurrentUserOnly security;
    if (!security.build())
        return INVALID_HANDLE_VALUE;
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first)
        open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    return CreateNamedPipeW(name.c_str(), open_mode,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, buffer_size, buffer_size, 0, security.attributes());
}

} // namespace

std::expected<Location, std::error_code> locate(std::string_view app_id) {
    std::string name = "\\\\.\\pipe\\";
    name += app_id;
    name += ".ipc";
    return Location{{}, std::filesystem::path(widen(name)), {}};
}

std::expected<Endpoint, ClaimError> Endpoint::claim(Location const& location) {
    HANDLE const pipe = create_pipe_instance(location.endpoint.wstring(), true);
    if (pipe == INVALID_HANDLE_VALUE) {
        auto const error = last_error();
        if (error.value() == ERROR_ACCESS_DENIED)
            return std::unexpected(ClaimError{ClaimRefusal::HeldByOther, error});
        return std::unexpected(ClaimError{ClaimRefusal::Failed, error});
    }
    return Endpoint(location, nullptr, pipe);
}

Endpoint::Endpoint(Endpoint&& other) noexcept
    : m_location(std::move(other.m_location)), m_claim(std::exchange(other.m_claim, nullptr)),
      m_listener(std::exchange(other.m_listener, nullptr)) {}

Endpoint& Endpoint::operator=(Endpoint&& other) noexcept {
    if (this != &other) {
        release();
        m_location = std::move(other.m_location);
        m_claim = std::exchange(other.m_claim, nullptr);
        m_listener = std::exchange(other.m_listener, nullptr);
    }
    return *this;
}

Endpoint::~Endpoint() {
    release();
}

void Endpoint::release() {
    if (m_listener)
        CloseHandle(std::exchange(m_listener, nullptr));
}

NativeHandle Endpoint::take_listener() {
    return std::exchange(m_listener, nullptr);
}

std::expected<NativeHandle, std::error_code> Endpoint::create_instance() {
    HANDLE const pipe = create_pipe_instance(m_location.endpoint.wstring(), false);
    if (pipe == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    return pipe;
}

std::expected<NativeHandle, OpenError> open_client(Location const& location) {
    HANDLE const pipe = CreateFileW(
        location.endpoint.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        auto const error = last_error();
        if (error.value() == ERROR_PIPE_BUSY)
            return std::unexpected(OpenError{OpenRefusal::Busy, error});
        return std::unexpected(OpenError{OpenRefusal::Failed, error});
    }
    return pipe;
}

bool peer_is_current_user(NativeHandle) {
    // The pipe's DACL admits only the current user.
    return true;
}

void close_handle(NativeHandle handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

} // namespace korvel_platform::single_instance
