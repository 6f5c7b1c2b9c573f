#pragma once

// The game vendor's runtime catalogue: the runtime index names, per platform
// and component, the address of each build's file manifest. A package's
// download_url is that manifest, and it installs file by file from it.

#include "korvel_java/vendors/catalog.hpp"

#include <korvel_net/json/strict.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel_java::vendors::mojang {

inline constexpr std::string_view RUNTIME_INDEX_PATH =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
// Files downloaded at the same time by one install.
inline constexpr std::size_t FILES_IN_FLIGHT = 16;

struct IndexManifest {
    std::string sha1;
    std::string url;
};
struct IndexVersion {
    std::string name;
};
struct IndexEntry {
    IndexManifest manifest;
    IndexVersion version;
};
// Platform, then component, then the component's builds.
using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<IndexEntry>>>;

struct RawDownload {
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};
struct FileDownloads {
    RawDownload raw;
};
struct ManifestEntry {
    enum class Type : std::uint8_t { Directory, File, Link };
    Type type = Type::Directory;
    // Files only.
    std::optional<FileDownloads> downloads;
    bool executable = false;
    // Links only: relative to the link's folder.
    std::string target;
};
struct RuntimeManifest {
    std::map<std::string, ManifestEntry> files;
};

} // namespace korvel_java::vendors::mojang

// The document readers: korvel_net::json::decode<RuntimeIndex>(body) and
// decode<RuntimeManifest>(body) decode the documents by the strict rules.
namespace korvel_net::json {

template<>
struct Decoder<korvel_java::vendors::mojang::IndexManifest> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::IndexManifest, DecodeError> read(Reader const& reader,
                                                                                        Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::IndexVersion> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::IndexVersion, DecodeError> read(Reader const& reader,
                                                                                       Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::IndexEntry> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::IndexEntry, DecodeError> read(Reader const& reader,
                                                                                     Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::RawDownload> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::RawDownload, DecodeError> read(Reader const& reader,
                                                                                      Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::FileDownloads> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::FileDownloads, DecodeError> read(Reader const& reader,
                                                                                        Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::ManifestEntry> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::ManifestEntry, DecodeError> read(Reader const& reader,
                                                                                        Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::mojang::RuntimeManifest> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::mojang::RuntimeManifest, DecodeError>
    read(Reader const& reader, Value const& value);
};

} // namespace korvel_net::json

namespace korvel_java::vendors::mojang {

// Decodes a runtime index by the strict reader's rules; the reader's message on failure.
std::expected<RuntimeIndex, std::string> decode_runtime_index(std::string_view text);

// The longest prefix of `text` made of the ASCII digits "0" to "9"; empty when
// the text does not begin with one. Other Unicode digits end the prefix.
std::string leading_digits(std::string_view text);

// A build's major version: leading_digits of its version name read as a u32
// ("17.0.8" → 17, "8u51" → 8, "1.8.0_51" → 1); none when the name does not
// begin with a digit or the digits overflow 32 bits.
std::optional<std::uint32_t> runtime_major(std::string_view version_name);

// The packages of one platform's section of the index: of each component named
// "jre-legacy" or "java-runtime-*" (never "*-snapshot") its first build with a
// readable major, newest major first and by component name within a major.
// The manifest's SHA-1 is lower-cased, not trimmed; a malformed one leaves the
// package without a checksum (and so not installable).
std::vector<JavaPackage> packages_from_index(RuntimeIndex const& index, std::optional<std::uint32_t> major,
                                             VendorPlatform const& platform);

// `path` resolved below `base` (both relative, split at "/" and "\"): a drive,
// a root or a ".." that would climb out refuses; "." is skipped. None for an
// empty result.
std::optional<std::string> resolve_relative(std::string_view base, std::string_view path);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

// Fetches the manifest, checks it against the package's SHA-1 (a package
// without one is refused), rebuilds the runtime below "{root}/{name}" and
// returns its Java executable. On failure the folder is removed again.
Task<JavaResult<std::filesystem::path>> install_package(JavaPackage package, VendorContext context,
                                                        ProgressTaskRef progress);

class MojangCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Mojang; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return mojang::list_packages(major, std::move(context));
    }
    Task<JavaResult<std::filesystem::path>> install_package(JavaPackage package, VendorContext context,
                                                            ProgressTaskRef progress) const override
    {
        return mojang::install_package(std::move(package), std::move(context), std::move(progress));
    }
};

} // namespace korvel_java::vendors::mojang
