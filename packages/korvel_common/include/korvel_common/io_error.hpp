#pragma once

// The platform I/O error: a kind, and either an operating-system error code, a
// fixed message of its own, or a wrapped error. It shows an operating-system
// error as the system's message followed by " (os error N)".

#include "korvel_common/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace korvel_common {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    ResourceBusy,
    CrossesDevices,
    InvalidFilename,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Interrupted,
    Other,
};

// The kind's name as the diagnostic form shows it ("NotFound").
std::string_view io_error_kind_name(IoErrorKind kind);
// The kind's description as the Display of a bare kind shows it ("entity not found").
std::string_view io_error_kind_description(IoErrorKind kind);
// The kind an operating-system error code belongs to.
IoErrorKind io_error_kind_from_errno(int code);

class IoError final : public Error {
public:
    // An error of the operating system, by its code (errno on Linux).
    static IoError from_os(int code);
    // The current errno.
    static IoError last_os_error();
    static IoError from_error_code(std::error_code const& code);
    // A bare kind with no message of its own.
    static IoError of_kind(IoErrorKind kind);
    // A kind with a fixed message.
    static IoError with_message(IoErrorKind kind, std::string message);
    // A kind wrapping another error, whose text becomes this error's text.
    static IoError wrapping(IoErrorKind kind, std::shared_ptr<Error const> inner);

    // The error a blocking task reports when it did not finish normally.
    static IoError background_task_failed();

    IoErrorKind kind() const { return m_kind; }
    std::optional<int> raw_os_error() const { return m_os_code; }
    std::shared_ptr<Error const> const& inner() const { return m_inner; }

    std::string display() const override;
    std::string debug() const override;
    Error const* cause() const override;

    bool operator==(IoError const& other) const;

private:
    IoError(IoErrorKind kind, std::optional<int> os_code, std::string message, std::shared_ptr<Error const> inner)
        : m_kind(kind), m_os_code(os_code), m_message(std::move(message)), m_inner(std::move(inner))
    {}

    IoErrorKind m_kind;
    std::optional<int> m_os_code;
    std::string m_message;
    std::shared_ptr<Error const> m_inner;
};

} // namespace korvel_common
