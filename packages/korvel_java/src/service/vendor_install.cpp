#include "korvel_java/service/vendor_install.hpp"

#include "korvel_java/service/records.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace korvel_java::service {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_java::service";

std::unique_ptr<vendors::VendorCatalog> find_catalog(JavaServiceContext const& context, JavaVendor const& vendor)
{
    return vendors::catalog_for(vendor, context.catalogs());
}

} // namespace

Task<JavaResult<JavaRuntime>> download_and_register(JavaServiceContext const& context,
                                                    vendors::ProgressTaskRef progress, std::uint32_t major)
{
    KORVEL_SPAN(Level::Debug, TARGET, "download_and_register", {"major", std::to_string(major)});
    auto const major_text = std::to_string(major);
    auto const catalogs = context.catalogs();
    for (auto const& catalog : catalogs) {
        auto const vendor = catalog->vendor().display();
        auto listed = co_await catalog->list_packages(major, context.vendors);
        if (!listed) {
            KORVEL_WARN(TARGET, "failed to query packages: " + listed.error().display(), {"vendor", vendor},
                        {"major", major_text});
            continue;
        }
        if (listed->empty()) {
            KORVEL_WARN(TARGET, "no packages found", {"vendor", vendor}, {"major", major_text});
            continue;
        }
        // A listing may hold other majors (1.8-style numbering, for one): its
        // first package stands in when none starts with the major.
        auto chosen = vendors::first_of_major(*listed, major).value_or(listed->front());
        KORVEL_INFO(TARGET, "downloading Java runtime", {"vendor", vendor}, {"major", major_text});
        auto installed = co_await catalog->install_package(std::move(chosen), context.vendors, progress);
        if (!installed) {
            KORVEL_WARN(TARGET, "install failed: " + installed.error().display(), {"vendor", vendor},
                        {"major", major_text});
            continue;
        }
        co_return co_await register_checked(context, std::move(*installed), major);
    }
    co_return std::unexpected(JavaError::package_not_found(major));
}

Task<JavaResult<JavaRuntime>> install_vendor_runtime(JavaServiceContext const& context, JavaVendor vendor,
                                                     std::uint32_t major, vendors::ProgressTaskRef progress)
{
    KORVEL_SPAN(Level::Debug, TARGET, "install_vendor_runtime", {"vendor", vendor.display()},
                {"major", std::to_string(major)});
    auto catalog = find_catalog(context, vendor);
    if (!catalog)
        co_return std::unexpected(JavaError::package_not_found(major));
    CO_TRY_ASSIGN(package, co_await catalog->latest_package_by_major(major, context.vendors));
    if (!package)
        co_return std::unexpected(JavaError::package_not_found(major));
    // The task started here ends when this operation returns, on every path.
    if (!progress)
        progress = korvel_events::progress::ProgressTask::start(context.vendors.bus, fmt::format("Installing Java {}", major));
    CO_TRY_ASSIGN(executable, co_await catalog->install_package(std::move(*package), context.vendors, progress));
    co_return co_await register_checked(context, std::move(executable), major);
}

Task<JavaResult<JavaRuntime>> install_runtime_from(JavaServiceContext const& context, JavaVendor vendor,
                                                   std::uint32_t major)
{
    KORVEL_SPAN(Level::Info, TARGET, "install_runtime_from", {"vendor", vendor.display()},
                {"major", std::to_string(major)});
    co_return co_await install_vendor_runtime(context, std::move(vendor), major, nullptr);
}

Task<JavaResult<std::optional<data::JavaPackage>>> latest_package(JavaServiceContext const& context, JavaVendor vendor,
                                                                 std::uint32_t major)
{
    KORVEL_SPAN(Level::Debug, TARGET, "latest_package", {"vendor", vendor.display()}, {"major", std::to_string(major)});
    auto catalog = find_catalog(context, vendor);
    if (!catalog)
        co_return std::optional<data::JavaPackage>();
    co_return co_await catalog->latest_package_by_major(major, context.vendors);
}

Task<JavaResult<std::vector<VersionOffer>>> available_versions(JavaServiceContext const& context, JavaVendor vendor)
{
    KORVEL_SPAN(Level::Debug, TARGET, "available_versions", {"vendor", vendor.display()});
    auto catalog = find_catalog(context, vendor);
    if (!catalog)
        co_return std::vector<VersionOffer>{};
    CO_TRY_ASSIGN(packages, co_await catalog->list_packages(std::nullopt, context.vendors));
    std::map<std::uint32_t, data::JavaPackage, std::greater<>> offers;
    for (auto& package : packages) {
        if (package.java_version.empty())
            continue;
        offers.try_emplace(package.java_version.front(), std::move(package));
    }
    std::vector<VersionOffer> result(std::make_move_iterator(offers.begin()), std::make_move_iterator(offers.end()));
    co_return result;
}

} // namespace korvel_java::service
