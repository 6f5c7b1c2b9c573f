#include "korvel_java/error.hpp"

#include <fmt/format.h>

namespace korvel_java {

using korvel_common::debug_quote;

std::string JavaError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Store>)
                return fmt::format("java store: {}", v.error.display());
            else if constexpr (std::is_same_v<V, Request>)
                return v.error.display();
            else if constexpr (std::is_same_v<V, Events>)
                return v.error.display();
            else if constexpr (std::is_same_v<V, Paths>)
                return "Could not resolve launcher data directory";
            else if constexpr (std::is_same_v<V, Url>)
                return fmt::format("Invalid URL: {}", v.message);
            else if constexpr (std::is_same_v<V, RuntimeCheckError>)
                return fmt::format("Error spawning Java runtime from path '{}': {}", v.path, v.source.display());
            else if constexpr (std::is_same_v<V, VellaIOError>)
                return fmt::format("IO Error: {}", v.error.display());
            else if constexpr (std::is_same_v<V, PackageNotFound>)
                return fmt::format("no java package found for major version {}", v.major);
            else if constexpr (std::is_same_v<V, MissingJava>)
                return "no java installations available";
            else if constexpr (std::is_same_v<V, Cancelled>)
                return "java setup was cancelled";
            else if constexpr (std::is_same_v<V, InvalidJavaPath>)
                return fmt::format("selected path is not a valid java installation: {}", v.path);
            else if constexpr (std::is_same_v<V, MissingAwtSupport>)
                return fmt::format("java installation at '{}' has no usable java.awt (the java.desktop module or its "
                                   "native libraries are missing)",
                                   v.path);
            else if constexpr (std::is_same_v<V, VersionMismatch>)
                return fmt::format("selected java is version {}, but version {} is required", v.found, v.expected);
            else if constexpr (std::is_same_v<V, ParseVersion>)
                return fmt::format("failed to parse java version '{}'", v.version);
            else if constexpr (std::is_same_v<V, ArchiveExtract>)
                return fmt::format("failed to extract archive '{}': {}", v.archive, v.source.display());
            else if constexpr (std::is_same_v<V, ArchiveExtractFailed>)
                return fmt::format("failed to extract archive '{}'", v.archive);
            else
                return fmt::format("refusing to install '{}': the vendor published no usable checksum", v.name);
        },
        m_value);
}

std::string JavaError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Store>)
                return fmt::format("Store({})", v.error.debug());
            else if constexpr (std::is_same_v<V, Request>)
                return fmt::format("Request({})", v.error.debug());
            else if constexpr (std::is_same_v<V, Events>)
                return fmt::format("Events({})", v.error.debug());
            else if constexpr (std::is_same_v<V, Paths>)
                return "Paths";
            else if constexpr (std::is_same_v<V, Url>)
                return fmt::format("Url({})", debug_quote(v.message));
            else if constexpr (std::is_same_v<V, RuntimeCheckError>)
                return fmt::format("RuntimeCheckError {{ source: {}, path: {} }}", v.source.debug(), debug_quote(v.path));
            else if constexpr (std::is_same_v<V, VellaIOError>)
                return fmt::format("VellaIOError({})", v.error.debug());
            else if constexpr (std::is_same_v<V, PackageNotFound>)
                return fmt::format("PackageNotFound {{ major: {} }}", v.major);
            else if constexpr (std::is_same_v<V, MissingJava>)
                return "MissingJava";
            else if constexpr (std::is_same_v<V, Cancelled>)
                return "Cancelled";
            else if constexpr (std::is_same_v<V, InvalidJavaPath>)
                return fmt::format("InvalidJavaPath {{ path: {} }}", debug_quote(v.path));
            else if constexpr (std::is_same_v<V, MissingAwtSupport>)
                return fmt::format("MissingAwtSupport {{ path: {} }}", debug_quote(v.path));
            else if constexpr (std::is_same_v<V, VersionMismatch>)
                return fmt::format("VersionMismatch {{ expected: {}, found: {} }}", v.expected, v.found);
            else if constexpr (std::is_same_v<V, ParseVersion>)
                return fmt::format("ParseVersion {{ version: {} }}", debug_quote(v.version));
            else if constexpr (std::is_same_v<V, ArchiveExtract>)
                return fmt::format("ArchiveExtract {{ archive: {}, source: {} }}", debug_quote(v.archive), v.source.debug());
            else if constexpr (std::is_same_v<V, ArchiveExtractFailed>)
                return fmt::format("ArchiveExtractFailed {{ archive: {} }}", debug_quote(v.archive));
            else
                return fmt::format("UnverifiedPackage {{ name: {} }}", debug_quote(v.name));
        },
        m_value);
}

korvel_common::Error const* JavaError::cause() const
{
    return std::visit(
        [](auto const& v) -> korvel_common::Error const* {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Store> || std::is_same_v<V, VellaIOError>)
                return v.error.cause();
            else if constexpr (std::is_same_v<V, Request> || std::is_same_v<V, Events>)
                return v.error.cause();
            else if constexpr (std::is_same_v<V, RuntimeCheckError> || std::is_same_v<V, ArchiveExtract>)
                return &v.source;
            else
                return nullptr;
        },
        m_value);
}

} // namespace korvel_java
