#include "korvel_java/vendors/catalog.hpp"

#include "korvel_java/install/installer.hpp"
#include "korvel_java/vendors/adoptium.hpp"
#include "korvel_java/vendors/corretto.hpp"
#include "korvel_java/vendors/liberica.hpp"
#include "korvel_java/vendors/microsoft.hpp"
#include "korvel_java/vendors/mojang.hpp"
#include "korvel_java/vendors/zulu.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <algorithm>

namespace korvel_java::vendors {

using korvel_common::log::Level;

Task<JavaResult<std::optional<JavaPackage>>> VendorCatalog::latest_package_by_major(std::uint32_t major,
                                                                                   VendorContext context) const
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors", "latest_package_by_major", {"major", std::to_string(major)});
    CO_TRY_ASSIGN(packages, co_await list_packages(major, std::move(context)));
    co_return first_of_major(packages, major);
}

Task<JavaResult<std::filesystem::path>> VendorCatalog::install_package(JavaPackage package, VendorContext context,
                                                                       ProgressTaskRef progress) const
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors", "install_package");
    co_return co_await install::install_package(std::move(package), std::move(context), std::move(progress));
}

CatalogSet all_catalogs()
{
    CatalogSet set;
    set.push_back(std::make_unique<microsoft::MicrosoftCatalog>());
    set.push_back(std::make_unique<zulu::ZuluCatalog>());
    set.push_back(std::make_unique<adoptium::AdoptiumCatalog>());
    set.push_back(std::make_unique<corretto::CorrettoCatalog>());
    set.push_back(std::make_unique<liberica::LibericaCatalog>());
    set.push_back(std::make_unique<mojang::MojangCatalog>());
    return set;
}

std::unique_ptr<VendorCatalog> catalog_for(JavaVendor const& vendor, CatalogSet catalogs)
{
    for (auto& catalog : catalogs) {
        if (catalog->vendor() == vendor)
            return std::move(catalog);
    }
    return nullptr;
}

std::unique_ptr<VendorCatalog> catalog_for(JavaVendor const& vendor)
{
    return catalog_for(vendor, all_catalogs());
}

std::optional<JavaPackage> first_of_major(std::vector<JavaPackage> const& packages, std::uint32_t major)
{
    for (auto const& package : packages) {
        if (!package.java_version.empty() && package.java_version.front() == major)
            return package;
    }
    return std::nullopt;
}

void sort_newest_first(std::vector<JavaPackage>& packages)
{
    std::ranges::stable_sort(packages, [](JavaPackage const& a, JavaPackage const& b) { return a.major() > b.major(); });
}

} // namespace korvel_java::vendors
