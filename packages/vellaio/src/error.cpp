#include "vellaio/error.hpp"

#include <fmt/format.h>

namespace vellaio {

using korvel_common::debug_quote;

std::string JsonError::debug() const { return fmt::format("Error({})", debug_quote(m_message)); }

std::string ZipError::debug() const
{
    if (m_cause)
        return fmt::format("ZipError {{ message: {}, source: {} }}", debug_quote(m_message), m_cause->debug());
    return fmt::format("ZipError({})", debug_quote(m_message));
}

std::string TempFolderError::display() const
{
    switch (m_kind) {
    case Kind::InvalidDirectory: return "An invalid directory was specified";
    case Kind::InvalidFileName: return "An invalid file name was specified";
    case Kind::PrefixSuffixHasSeparator: return "A name prefix or suffix contained a path separator";
    case Kind::Io: return m_io->display();
    }
    return {};
}

std::string TempFolderError::debug() const
{
    switch (m_kind) {
    case Kind::InvalidDirectory: return "InvalidDirectory";
    case Kind::InvalidFileName: return "InvalidFileName";
    case Kind::PrefixSuffixHasSeparator: return "PrefixSuffixHasSeparator";
    case Kind::Io: return fmt::format("Io({})", m_io->debug());
    }
    return {};
}

korvel_common::Error const* TempFolderError::cause() const
{
    return m_kind == Kind::Io ? m_io->cause() : nullptr;
}

IoError const* VellaIOError::io_error() const
{
    if (auto const* e = as<PathIOError>())
        return &e->source;
    if (auto const* e = as<IOError>())
        return &e->error;
    return nullptr;
}

bool VellaIOError::is_kind(IoErrorKind kind) const
{
    auto const* io = io_error();
    return io && io->kind() == kind;
}

std::string VellaIOError::display() const
{
    using korvel_common::paths::display;
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, InvalidAbsolutePath>)
                return fmt::format("Invalid absolute path '{}'", display(v.path));
            else if constexpr (std::is_same_v<T, FileNotFoundInZip>)
                return fmt::format("Couldn't find file '{}' in zip", v.file_name);
            else if constexpr (std::is_same_v<T, PathIOError>)
                return fmt::format("An error occurred whilst accessing path '{}': {}", v.path, v.source.display());
            else if constexpr (std::is_same_v<T, IOError>)
                return v.error.display();
            else if constexpr (std::is_same_v<T, JsonFileParseError>)
                return fmt::format("Failed to parse JSON for file '{}': {}", display(v.file), v.source.display());
            else if constexpr (std::is_same_v<T, JsonFileWrite>)
                return fmt::format("Failed to convert to JSON for file '{}': {}", display(v.file), v.source.display());
            else if constexpr (std::is_same_v<T, AsyncZipError>)
                return v.error.display();
            else
                return fmt::format("Temporary file error: {}", v.error.display());
        },
        m_value);
}

std::string VellaIOError::debug() const
{
    namespace paths = korvel_common::paths;
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, InvalidAbsolutePath>)
                return fmt::format("InvalidAbsolutePath {{ path: {} }}", paths::debug(v.path));
            else if constexpr (std::is_same_v<T, FileNotFoundInZip>)
                return fmt::format("FileNotFoundInZip {{ file_name: {} }}", debug_quote(v.file_name));
            else if constexpr (std::is_same_v<T, PathIOError>)
                return fmt::format("PathIOError {{ source: {}, path: {} }}", v.source.debug(), debug_quote(v.path));
            else if constexpr (std::is_same_v<T, IOError>)
                return fmt::format("IOError({})", v.error.debug());
            else if constexpr (std::is_same_v<T, JsonFileParseError>)
                return fmt::format("JsonFileParseError {{ source: {}, file: {} }}", v.source.debug(), paths::debug(v.file));
            else if constexpr (std::is_same_v<T, JsonFileWrite>)
                return fmt::format("JsonFileWrite {{ source: {}, file: {} }}", v.source.debug(), paths::debug(v.file));
            else if constexpr (std::is_same_v<T, AsyncZipError>)
                return fmt::format("AsyncZipError({})", v.error.debug());
            else
                return fmt::format("TempFileError({})", v.error.debug());
        },
        m_value);
}

korvel_common::Error const* VellaIOError::cause() const
{
    return std::visit(
        [](auto const& v) -> korvel_common::Error const* {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, PathIOError> || std::is_same_v<T, JsonFileParseError> ||
                          std::is_same_v<T, JsonFileWrite>)
                return &v.source;
            else if constexpr (std::is_same_v<T, IOError> || std::is_same_v<T, AsyncZipError>)
                return v.error.cause();
            else if constexpr (std::is_same_v<T, TempFileError>)
                return &v.error;
            else
                return nullptr;
        },
        m_value);
}

} // namespace vellaio
