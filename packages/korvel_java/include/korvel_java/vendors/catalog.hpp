#pragma once

// The vendor catalogue interface and the operations every catalogue shares:
// picking the package of a major version from a listing, and installing a
// package with the archive installer. Catalogues hold no state.

#include "korvel_java/data/package.hpp"
#include "korvel_java/error.hpp"
#include "korvel_java/vendors/context.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace korvel_java::vendors {

using korvel_common::Task;
using data::JavaPackage;

class VendorCatalog {
public:
    virtual ~VendorCatalog() = default;

    virtual JavaVendor vendor() const = 0;
    // The vendor's packages in its order of preference; with a major the
    // request is narrowed where the vendor allows, but other majors may remain.
    virtual Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major,
                                                                     VendorContext context) const = 0;
    // The first listed package whose first version number is `major`; none
    // when the listing has no such package.
    virtual Task<JavaResult<std::optional<JavaPackage>>> latest_package_by_major(std::uint32_t major,
                                                                                VendorContext context) const;
    // Downloads, verifies and unpacks the package; the Java executable's path.
    virtual Task<JavaResult<std::filesystem::path>> install_package(JavaPackage package, VendorContext context,
                                                                    ProgressTaskRef progress) const;
};

using CatalogSet = std::vector<std::unique_ptr<VendorCatalog>>;

// The six catalogues in the order the automatic install tries them:
// Microsoft, Zulu, Adoptium, Corretto, Liberica, Mojang.
CatalogSet all_catalogs();

// The first catalogue of the set whose vendor equals `vendor`; Oracle,
// OpenJDK and every Other vendor have none.
std::unique_ptr<VendorCatalog> catalog_for(JavaVendor const& vendor, CatalogSet catalogs);
std::unique_ptr<VendorCatalog> catalog_for(JavaVendor const& vendor);

// The pick of latest_package_by_major: the first package whose version is not
// empty and starts with `major`. Nothing is sorted.
std::optional<JavaPackage> first_of_major(std::vector<JavaPackage> const& packages, std::uint32_t major);

// A stable sort by the first version number, largest first.
void sort_newest_first(std::vector<JavaPackage>& packages);

} // namespace korvel_java::vendors
