#pragma once

// VellaIOError: the one error of the file layer (files, trees, archives and
// hashing). Most variants name the path, file or entry they concern; every
// higher error type of the launcher carries it whole.

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/variant_access.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vellaio {

using korvel_common::IoError;
using korvel_common::IoErrorKind;
using Path = std::filesystem::path;

// An error of the JSON reader or writer; it shows as its own message.
class JsonError final : public korvel_common::Error {
public:
    explicit JsonError(std::string message) : m_message(std::move(message)) {}
    std::string display() const override { return m_message; }
    std::string debug() const override;
    std::string const& message() const { return m_message; }

private:
    std::string m_message;
};

// An error of the ZIP archive reader: its own text, and the I/O error beneath
// it where there is one.
class ZipError final : public korvel_common::Error {
public:
    explicit ZipError(std::string message) : m_message(std::move(message)) {}
    ZipError(std::string message, IoError cause)
        : m_message(std::move(message)), m_cause(std::make_shared<IoError>(std::move(cause)))
    {}
    std::string display() const override { return m_message; }
    std::string debug() const override;
    korvel_common::Error const* cause() const override { return m_cause.get(); }

private:
    std::string m_message;
    std::shared_ptr<IoError const> m_cause;
};

// The error of the temporary-folder facility.
class TempFolderError final : public korvel_common::Error {
public:
    enum class Kind { InvalidDirectory, InvalidFileName, PrefixSuffixHasSeparator, Io };

    static TempFolderError invalid_directory() { return TempFolderError(Kind::InvalidDirectory, std::nullopt); }
    static TempFolderError invalid_file_name() { return TempFolderError(Kind::InvalidFileName, std::nullopt); }
    static TempFolderError prefix_suffix_has_separator()
    {
        return TempFolderError(Kind::PrefixSuffixHasSeparator, std::nullopt);
    }
    static TempFolderError io(IoError error) { return TempFolderError(Kind::Io, std::move(error)); }

    Kind kind() const { return m_kind; }
    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    TempFolderError(Kind kind, std::optional<IoError> io) : m_kind(kind), m_io(std::move(io)) {}
    Kind m_kind;
    std::optional<IoError> m_io;
};

class VellaIOError final : public korvel_common::Error, public korvel_common::VariantAccess<VellaIOError> {
public:
    struct InvalidAbsolutePath {
        Path path;
    };
    struct FileNotFoundInZip {
        std::string file_name;
    };
    struct PathIOError {
        IoError source;
        std::string path;
    };
    struct IOError {
        IoError error;
    };
    struct JsonFileParseError {
        JsonError source;
        Path file;
    };
    struct JsonFileWrite {
        JsonError source;
        Path file;
    };
    struct AsyncZipError {
        ZipError error;
    };
    struct TempFileError {
        TempFolderError error;
    };
    using Variant = std::variant<InvalidAbsolutePath, FileNotFoundInZip, PathIOError, IOError, JsonFileParseError,
                                 JsonFileWrite, AsyncZipError, TempFileError>;

    // The conversions the Parts allow implicitly.
    VellaIOError(IoError error) : m_value(IOError{std::move(error)}) {}
    VellaIOError(ZipError error) : m_value(AsyncZipError{std::move(error)}) {}
    VellaIOError(TempFolderError error) : m_value(TempFileError{std::move(error)}) {}

    static VellaIOError invalid_absolute_path(Path path) { return VellaIOError(InvalidAbsolutePath{std::move(path)}); }
    static VellaIOError file_not_found_in_zip(std::string name) { return VellaIOError(FileNotFoundInZip{std::move(name)}); }
    // The path text is made here, from the path exactly as the caller gave it.
    static VellaIOError path_io(IoError source, Path const& path)
    {
        return VellaIOError(PathIOError{std::move(source), korvel_common::paths::display(path)});
    }
    static VellaIOError json_parse(JsonError source, Path file)
    {
        return VellaIOError(JsonFileParseError{std::move(source), std::move(file)});
    }
    static VellaIOError json_write(JsonError source, Path file)
    {
        return VellaIOError(JsonFileWrite{std::move(source), std::move(file)});
    }

    Variant const& value() const { return m_value; }

    // The I/O error beneath a PathIOError or IOError, if there is one.
    IoError const* io_error() const;
    // Shorthand for the kind of that I/O error.
    bool is_kind(IoErrorKind kind) const;

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    explicit VellaIOError(Variant value) : m_value(std::move(value)) {}
    Variant m_value;
};

template<typename T>
using Result = std::expected<T, VellaIOError>;

} // namespace vellaio
