#pragma once

// The Azul Zulu catalogue: the newest GA, TCK-certified JDK builds from Azul's
// package metadata API, in the answer's order.

#include "korvel_java/vendors/catalog.hpp"

#include <korvel_net/json/strict.hpp>

#include <boost/url/url.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_java::vendors::zulu {

struct ZuluPackage {
    std::string download_url;
    std::string name;
    std::vector<std::uint32_t> java_version;
    std::optional<std::string> sha256_hash;
    std::optional<std::uint64_t> size;
};

} // namespace korvel_java::vendors::zulu

// The reader of the package list: korvel_net::json::decode<std::vector<ZuluPackage>>(body)
// decodes an answer by the strict rules, as the listing's typed request does.
namespace korvel_net::json {

template<>
struct Decoder<korvel_java::vendors::zulu::ZuluPackage> {
    static std::string type_name();
    static std::expected<korvel_java::vendors::zulu::ZuluPackage, DecodeError> read(Reader const& reader,
                                                                                    Value const& value);
};

} // namespace korvel_net::json

namespace korvel_java::vendors::zulu {

// "{host}/metadata/v1/zulu/packages/" with the twelve query pairs and, with a
// major, "java_version" last.
JavaResult<boost::urls::url> packages_url(std::string const& host, std::optional<std::uint32_t> major,
                                          VendorPlatform const& platform);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

class ZuluCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Zulu; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return zulu::list_packages(major, std::move(context));
    }
};

} // namespace korvel_java::vendors::zulu
