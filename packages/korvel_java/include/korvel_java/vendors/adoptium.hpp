#pragma once

// The Adoptium catalogue: general-availability HotSpot JDK builds, asked from
// the Adoptium API newest release first.

#include "korvel_java/vendors/catalog.hpp"

#include <korvel_net/json/strict.hpp>

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_java::vendors::adoptium {

struct AdoptiumAvailableReleases {
    std::vector<std::uint32_t> available_releases;
};
struct AdoptiumVersionData {
    std::string semver;
    std::uint32_t major = 0;
};
struct AdoptiumPackage {
    std::string name;
    std::string link;
    std::optional<std::string> checksum;
    std::optional<std::uint64_t> size;
};
struct AdoptiumBinary {
    AdoptiumPackage package;
};
struct AdoptiumRelease {
    AdoptiumVersionData version_data;
    std::vector<AdoptiumBinary> binaries;
};

} // namespace korvel_java::vendors::adoptium

// The document readers: korvel_net::json::decode<AdoptiumAvailableReleases>(body) and
// decode<std::vector<AdoptiumRelease>>(body) decode the answers by the strict rules.
namespace korvel_net::json {

template<>
struct Decoder<korvel_java::vendors::adoptium::AdoptiumAvailableReleases> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::adoptium::AdoptiumAvailableReleases, DecodeError>
    read(Reader const& reader, Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::adoptium::AdoptiumVersionData> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::adoptium::AdoptiumVersionData, DecodeError>
    read(Reader const& reader, Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::adoptium::AdoptiumPackage> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::adoptium::AdoptiumPackage, DecodeError>
    read(Reader const& reader, Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::adoptium::AdoptiumBinary> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::adoptium::AdoptiumBinary, DecodeError>
    read(Reader const& reader, Value const& value);
};

template<>
struct Decoder<korvel_java::vendors::adoptium::AdoptiumRelease> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::adoptium::AdoptiumRelease, DecodeError>
    read(Reader const& reader, Value const& value);
};

} // namespace korvel_net::json

namespace korvel_java::vendors::adoptium {

// "{host}/v3/assets/version/%5B{low}%2C{high + 1}%5D" with the twelve query
// pairs of the asset search, in their fixed order.
JavaResult<boost::urls::url> assets_url(std::string const& host, std::uint32_t low, std::uint32_t high,
                                        VendorPlatform const& platform);

// The packages of one release's binaries, each with the release's numbers.
std::vector<JavaPackage> release_packages(AdoptiumRelease const& release);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

class AdoptiumCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Adoptium; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return adoptium::list_packages(major, std::move(context));
    }
};

} // namespace korvel_java::vendors::adoptium
