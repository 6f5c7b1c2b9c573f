#pragma once

// The Microsoft build catalogue. Microsoft runs no catalogue service: for each
// probed major the checksum file beside the per-major download link names the
// build, its version and its SHA-256.

#include "korvel_java/vendors/catalog.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_java::vendors::microsoft {

// The only majors ever asked for, in this order.
inline constexpr std::array<std::uint32_t, 4> PROBED_MAJORS{25, 21, 17, 11};
// Checksum requests in flight at once.
inline constexpr std::size_t REQUESTS_IN_FLIGHT = 4;

struct ChecksumListing {
    std::string file_name;
    std::vector<std::uint32_t> version;
    data::Checksum checksum;
    bool operator==(ChecksumListing const&) const = default;
};

// Reads the first line of a checksum file: 64 hex digits, white space, and a
// file name "microsoft-jdk-{version}-..." whose version starts with `major`.
std::optional<ChecksumListing> parse_checksum_listing(std::string_view text, std::uint32_t major);

// "{host}/download-jdk/microsoft-jdk-{major}-{os}-{arch}.{extension}.sha256sum.txt".
std::string checksum_link(std::string const& host, std::uint32_t major, std::string_view arch,
                          VendorPlatform const& platform);

// Decodes a body by its byte-order mark, else by the Content-Type charset
// (UTF-8 when none or unknown); malformed sequences become U+FFFD.
std::string decode_text(std::string_view body, std::optional<std::string_view> content_type);

// One major: a package, nothing (the major is skipped), or the error of a
// request that could not be made or read.
Task<JavaResult<std::optional<JavaPackage>>> resolve_package(VendorContext context, std::uint32_t major,
                                                             std::string arch);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

class MicrosoftCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Microsoft; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return microsoft::list_packages(major, std::move(context));
    }
};

} // namespace korvel_java::vendors::microsoft
