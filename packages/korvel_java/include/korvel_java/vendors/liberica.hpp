#pragma once

// The BellSoft Liberica catalogue: JDK releases from BellSoft's releases
// service, newest (feature, update, build) first.

#include "korvel_java/vendors/catalog.hpp"

#include <korvel_net/json/strict.hpp>

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_java::vendors::liberica {

struct LibericaRelease {
    std::string downloadUrl;
    std::string filename;
    std::uint32_t featureVersion = 0;
    std::uint32_t updateVersion = 0;
    std::uint32_t buildVersion = 0;
    std::string version;
    std::optional<std::string> sha1;
    std::optional<std::uint64_t> size;
};

} // namespace korvel_java::vendors::liberica

// The reader of the release list: korvel_net::json::decode<std::vector<LibericaRelease>>(body)
// decodes an answer by the strict rules, as the listing's typed request does.
namespace korvel_net::json {

template<>
struct Decoder<korvel_java::vendors::liberica::LibericaRelease> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::liberica::LibericaRelease, DecodeError>
    read(Reader const& reader, Value const& value);
};

} // namespace korvel_net::json

namespace korvel_java::vendors::liberica {

JavaResult<boost::urls::url> releases_url(std::string const& host, std::optional<std::uint32_t> major,
                                          VendorPlatform const& platform);

JavaPackage release_to_package(LibericaRelease const& release);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

class LibericaCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Liberica; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return liberica::list_packages(major, std::move(context));
    }
};

} // namespace korvel_java::vendors::liberica
