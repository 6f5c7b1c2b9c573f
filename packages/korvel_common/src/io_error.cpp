#include "korvel_common/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace korvel_common {

namespace {

struct KindText {
    std::string_view name;
    std::string_view description;
};

KindText kind_text(IoErrorKind kind)
{
    switch (kind) {
    case IoErrorKind::NotFound: return {"NotFound", "entity not found"};
    case IoErrorKind::PermissionDenied: return {"PermissionDenied", "permission denied"};
    case IoErrorKind::ConnectionRefused: return {"ConnectionRefused", "connection refused"};
    case IoErrorKind::ConnectionReset: return {"ConnectionReset", "connection reset"};
    case IoErrorKind::ConnectionAborted: return {"ConnectionAborted", "connection aborted"};
    case IoErrorKind::NotConnected: return {"NotConnected", "not connected"};
    case IoErrorKind::AddrInUse: return {"AddrInUse", "address in use"};
    case IoErrorKind::AddrNotAvailable: return {"AddrNotAvailable", "address not available"};
    case IoErrorKind::BrokenPipe: return {"BrokenPipe", "broken pipe"};
    case IoErrorKind::AlreadyExists: return {"AlreadyExists", "entity already exists"};
    case IoErrorKind::WouldBlock: return {"WouldBlock", "operation would block"};
    case IoErrorKind::NotADirectory: return {"NotADirectory", "not a directory"};
    case IoErrorKind::IsADirectory: return {"IsADirectory", "is a directory"};
    case IoErrorKind::DirectoryNotEmpty: return {"DirectoryNotEmpty", "directory not empty"};
    case IoErrorKind::ReadOnlyFilesystem: return {"ReadOnlyFilesystem", "read-only filesystem or storage medium"};
    case IoErrorKind::FilesystemLoop: return {"FilesystemLoop", "filesystem loop or indirection limit"};
    case IoErrorKind::InvalidInput: return {"InvalidInput", "invalid input parameter"};
    case IoErrorKind::InvalidData: return {"InvalidData", "invalid data"};
    case IoErrorKind::TimedOut: return {"TimedOut", "timed out"};
    case IoErrorKind::WriteZero: return {"WriteZero", "write zero"};
    case IoErrorKind::StorageFull: return {"StorageFull", "no storage space"};
    case IoErrorKind::ResourceBusy: return {"ResourceBusy", "resource busy"};
    case IoErrorKind::CrossesDevices: return {"CrossesDevices", "cross-device link or rename"};
    case IoErrorKind::InvalidFilename: return {"InvalidFilename", "invalid filename"};
    case IoErrorKind::Unsupported: return {"Unsupported", "unsupported"};
    case IoErrorKind::UnexpectedEof: return {"UnexpectedEof", "unexpected end of file"};
    case IoErrorKind::OutOfMemory: return {"OutOfMemory", "out of memory"};
    case IoErrorKind::Interrupted: return {"Interrupted", "operation interrupted"};
    case IoErrorKind::Other: return {"Other", "other error"};
    }
    return {"Other", "other error"};
}

} // namespace

std::string_view io_error_kind_name(IoErrorKind kind) { return kind_text(kind).name; }
std::string_view io_error_kind_description(IoErrorKind kind) { return kind_text(kind).description; }

IoErrorKind io_error_kind_from_errno(int code)
{
    switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ENOSPC:
    case EDQUOT: return IoErrorKind::StorageFull;
    case EBUSY:
    case ETXTBSY: return IoErrorKind::ResourceBusy;
    case EXDEV: return IoErrorKind::CrossesDevices;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case EINTR: return IoErrorKind::Interrupted;
    default: return IoErrorKind::Other;
    }
}

IoError IoError::from_os(int code) { return IoError(io_error_kind_from_errno(code), code, {}, nullptr); }

IoError IoError::last_os_error() { return from_os(errno); }

IoError IoError::from_error_code(std::error_code const& code)
{
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return from_os(code.value());
    return with_message(IoErrorKind::Other, code.message());
}

IoError IoError::of_kind(IoErrorKind kind) { return IoError(kind, std::nullopt, {}, nullptr); }

IoError IoError::with_message(IoErrorKind kind, std::string message)
{
    return IoError(kind, std::nullopt, std::move(message), nullptr);
}

IoError IoError::wrapping(IoErrorKind kind, std::shared_ptr<Error const> inner)
{
    return IoError(kind, std::nullopt, {}, std::move(inner));
}

IoError IoError::background_task_failed() { return with_message(IoErrorKind::Other, "background task failed"); }

std::string IoError::display() const
{
    if (m_os_code) {
        char buffer[256];
        // GNU strerror_r returns the message, which need not live in the buffer.
        char const* text = strerror_r(*m_os_code, buffer, sizeof buffer);
        return fmt::format("{} (os error {})", text, *m_os_code);
    }
    if (m_inner)
        return m_inner->display();
    if (!m_message.empty())
        return m_message;
    return std::string(io_error_kind_description(m_kind));
}

std::string IoError::debug() const
{
    if (m_os_code) {
        char buffer[256];
        char const* text = strerror_r(*m_os_code, buffer, sizeof buffer);
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *m_os_code, io_error_kind_name(m_kind),
                           debug_quote(text));
    }
    if (m_inner)
        return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(m_kind), m_inner->debug());
    if (!m_message.empty())
        return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(m_kind), debug_quote(m_message));
    return fmt::format("Kind({})", io_error_kind_name(m_kind));
}

Error const* IoError::cause() const
{
    // The wrapped error's text is already this error's text, so the chain goes on
    // with what the wrapped error names as its own cause.
    return m_inner ? m_inner->cause() : nullptr;
}

bool IoError::operator==(IoError const& other) const
{
    return m_kind == other.m_kind && m_os_code == other.m_os_code && display() == other.display();
}

} // namespace korvel_common
