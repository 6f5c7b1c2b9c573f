#pragma once

// The Amazon Corretto catalogue: one package per major version named in
// Corretto's index of latest download links, newest major first.

#include "korvel_java/vendors/catalog.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel_java::vendors::corretto {

// "{downloads}/downloads/latest/amazon-corretto-{major}-{arch}-{os}-jdk.{extension}".
std::string latest_link(std::string const& downloads_host, std::uint32_t major, std::string const& extension,
                        VendorPlatform const& platform);

// "amazon-corretto-{major}-{arch}-{os}-jdk.{extension}".
std::string package_name(std::uint32_t major, VendorPlatform const& platform);

// The packages the index names, with document key order kept before the sort.
std::vector<JavaPackage> packages_from_index(nlohmann::ordered_json const& index, std::optional<std::uint32_t> major,
                                             VendorContext const& context);

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context);

class CorrettoCatalog final : public VendorCatalog {
public:
    JavaVendor vendor() const override { return JavaVendor::Kind::Corretto; }
    Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                             VendorContext context) const override
    {
        return corretto::list_packages(major, std::move(context));
    }
};

} // namespace korvel_java::vendors::corretto
