#pragma once

// JavaError: the error of every operation of the Java runtime service, the
// vendor catalogues and the installers. Lower errors are carried whole.

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/java_runtime.hpp>
#include <korvel_common/variant_access.hpp>
#include <korvel_events/error.hpp>
#include <korvel_net/error/net_error.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace korvel_java {

using korvel_common::IoError;
using korvel_common::java::JavaRuntime;
using korvel_common::java::JavaStoreError;
using korvel_common::java::JavaVendor;

class JavaError final : public korvel_common::Error, public korvel_common::VariantAccess<JavaError> {
public:
    struct Store {
        JavaStoreError error;
    };
    struct Request {
        korvel_net::NetError error;
    };
    struct Events {
        korvel_events::EventError error;
    };
    struct Paths {};
    struct Url {
        std::string message;
    };
    struct RuntimeCheckError {
        IoError source;
        std::string path;
    };
    struct VellaIOError {
        vellaio::VellaIOError error;
    };
    struct PackageNotFound {
        std::uint32_t major;
    };
    struct MissingJava {};
    struct Cancelled {};
    struct InvalidJavaPath {
        std::string path;
    };
    struct MissingAwtSupport {
        std::string path;
    };
    struct VersionMismatch {
        std::uint32_t expected;
        std::uint32_t found;
    };
    struct ParseVersion {
        std::string version;
    };
    struct ArchiveExtract {
        std::string archive;
        IoError source;
    };
    struct ArchiveExtractFailed {
        std::string archive;
    };
    // A package whose vendor published no usable checksum: it is never installed.
    struct UnverifiedPackage {
        std::string name;
    };

    using Variant = std::variant<Store, Request, Events, Paths, Url, RuntimeCheckError, VellaIOError, PackageNotFound,
                                 MissingJava, Cancelled, InvalidJavaPath, MissingAwtSupport, VersionMismatch,
                                 ParseVersion, ArchiveExtract, ArchiveExtractFailed, UnverifiedPackage>;

    // The lower errors convert implicitly, so that CO_TRY wraps them whole.
    JavaError(JavaStoreError error) : m_value(Store{std::move(error)}) {}
    JavaError(korvel_net::NetError error) : m_value(Request{std::move(error)}) {}
    JavaError(korvel_events::EventError error) : m_value(Events{std::move(error)}) {}
    JavaError(vellaio::VellaIOError error) : m_value(VellaIOError{std::move(error)}) {}
    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, JavaError>)
    JavaError(V&& value) : m_value(std::forward<V>(value))
    {}

    static JavaError paths() { return JavaError(Paths{}); }
    static JavaError url(std::string message) { return JavaError(Url{std::move(message)}); }
    static JavaError runtime_check(IoError source, std::string path)
    {
        return JavaError(RuntimeCheckError{std::move(source), std::move(path)});
    }
    static JavaError package_not_found(std::uint32_t major) { return JavaError(PackageNotFound{major}); }
    static JavaError cancelled() { return JavaError(Cancelled{}); }
    static JavaError invalid_java_path(std::string path) { return JavaError(InvalidJavaPath{std::move(path)}); }
    static JavaError missing_awt_support(std::string path) { return JavaError(MissingAwtSupport{std::move(path)}); }
    static JavaError version_mismatch(std::uint32_t expected, std::uint32_t found)
    {
        return JavaError(VersionMismatch{expected, found});
    }
    static JavaError parse_version(std::string version) { return JavaError(ParseVersion{std::move(version)}); }
    static JavaError archive_extract_failed(std::string archive) { return JavaError(ArchiveExtractFailed{std::move(archive)}); }
    static JavaError unverified_package(std::string name) { return JavaError(UnverifiedPackage{std::move(name)}); }

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using JavaResult = std::expected<T, JavaError>;

} // namespace korvel_java
