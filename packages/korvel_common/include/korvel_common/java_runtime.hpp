#pragma once

// The record of one Java runtime and the interface through which the Java
// runtime service keeps its records. The record lives here, below the packages
// that use it: the Java runtime service (korvel_java) reads and writes records
// through JavaRuntimeStore, and the core state implements the store over the
// database and hands it in.

#include "korvel_common/error.hpp"
#include "korvel_common/runtime.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel_common::java {

// The vendor of a runtime. `Other` keeps the vendor's own text.
class JavaVendor {
public:
    enum class Kind : std::uint8_t { Zulu, Corretto, Oracle, Microsoft, Adoptium, Liberica, Mojang, OpenJDK, Other };

    JavaVendor(Kind kind) : m_kind(kind) {}
    static JavaVendor other(std::string text) { return JavaVendor(Kind::Other, std::move(text)); }

    // Never fails: the first rule that matches the lower-cased text decides,
    // and an unknown text becomes `Other` with the text as given.
    static JavaVendor parse(std::string_view text);

    Kind kind() const { return m_kind; }
    // "Temurin" for Adoptium; an `Other` vendor's own text.
    std::string display() const;

    bool operator==(JavaVendor const&) const = default;

private:
    JavaVendor(Kind kind, std::string text) : m_kind(kind), m_other(std::move(text)) {}
    Kind m_kind;
    std::string m_other;
};

struct JavaRuntime {
    // Absolute path of the runtime's Java executable; the record's identity.
    std::string absolute_path;
    std::uint32_t major = 0;
    std::string version;
    JavaVendor vendor = JavaVendor::Kind::OpenJDK;
    std::string os_arch;
    bool is_jdk = false;
    // The probing procedure that produced the record; another value than the
    // service's current one means "probe again".
    std::uint32_t probe_version = 0;

    bool operator==(JavaRuntime const&) const = default;
};

// The error of a store operation: the database error of the failed statement,
// carried whole.
class JavaStoreError final : public Error {
public:
    explicit JavaStoreError(std::shared_ptr<Error const> inner) : m_inner(std::move(inner)) {}
    std::string display() const override { return m_inner ? m_inner->display() : std::string(); }
    std::string debug() const override { return m_inner ? m_inner->debug() : std::string("JavaStoreError"); }
    Error const* cause() const override { return m_inner ? m_inner->cause() : nullptr; }
    std::shared_ptr<Error const> const& inner() const { return m_inner; }

private:
    std::shared_ptr<Error const> m_inner;
};

template<typename T>
using JavaStoreResult = std::expected<T, JavaStoreError>;

// The records of located, installed and given runtimes. Implementations are
// safe to use from any task.
class JavaRuntimeStore {
public:
    virtual ~JavaRuntimeStore() = default;

    // Records the runtime, replacing the record with the same path; gives the record as stored.
    virtual Task<JavaStoreResult<JavaRuntime>> upsert(JavaRuntime runtime) = 0;
    // The record with exactly this path (byte for byte).
    virtual Task<JavaStoreResult<std::optional<JavaRuntime>>> get(std::string absolute_path) = 0;
    // Among the records of this major version, the one whose version text sorts last.
    virtual Task<JavaStoreResult<std::optional<JavaRuntime>>> latest_for_major(std::uint32_t major) = 0;
    // Forgets the record and clears every settings profile that names it, in one transaction.
    virtual Task<JavaStoreResult<void>> remove(std::string absolute_path) = 0;
    // Every record, major version highest first, then version text last first.
    virtual Task<JavaStoreResult<std::vector<JavaRuntime>>> list() = 0;
};

} // namespace korvel_common::java
