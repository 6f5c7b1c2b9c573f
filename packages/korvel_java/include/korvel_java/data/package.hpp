#pragma once

// One downloadable runtime package as a vendor catalogue describes it, and the
// checksum the vendor publishes for it.

#include <korvel_common/java_runtime.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_java::data {

using korvel_common::java::JavaVendor;

enum class ChecksumAlgorithm : std::uint8_t { Sha1 = 0, Sha256 = 1 };

// "SHA-1" or "SHA-256", as log fields and messages write the algorithm.
std::string_view algorithm_name(ChecksumAlgorithm algorithm);

struct Checksum {
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Sha256;
    std::string hex;
    bool operator==(Checksum const&) const = default;
};

// Exactly 40 (SHA-1) or 64 (SHA-256) ASCII hexadecimal digits of either case;
// surrounding blanks make it malformed.
bool is_hex_digest(Checksum const& checksum);

enum class ArchiveKind : std::uint8_t { Zip = 0, TarGz = 1 };
std::string_view archive_kind_name(ArchiveKind kind);

// Invariant: `checksum`, when present, is well formed (see checksum_for_package).
struct JavaPackage {
    std::string download_url;
    // The vendor's own name for the package; the install folder is derived from it.
    std::string name;
    // Most significant first; the first number is the major version. May be empty.
    std::vector<std::uint32_t> java_version;
    JavaVendor vendor = JavaVendor::Kind::OpenJDK;
    ArchiveKind archive = ArchiveKind::Zip;
    std::optional<Checksum> checksum;
    std::optional<std::uint64_t> size;

    // The first number of `java_version`, 0 when it is empty.
    std::uint32_t major() const { return java_version.empty() ? 0 : java_version.front(); }
    bool operator==(JavaPackage const&) const = default;
};

// The diagnostic form used in log fields.
std::string debug(JavaPackage const& package);

// Replaces the package's checksum: a well-formed one is kept unchanged, a
// malformed one is dropped with a warning (the package then cannot be
// installed), none clears what the package held.
JavaPackage checksum_for_package(JavaPackage package, std::optional<Checksum> checksum);

// The published text trimmed of surrounding white space and lower-cased, as
// the catalogues prepare a vendor's digest before attaching it.
std::string normalize_digest(std::string_view text);

} // namespace korvel_java::data
