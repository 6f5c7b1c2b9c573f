#pragma once

// Getting a runtime from a vendor when none on the machine will do, and the
// vendor queries of the interface. Every installed runtime is recorded
// through register_checked with the major it was installed for.

#include "korvel_java/service/context.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace korvel_java::service {

// The automatic install: the catalogues in order, the first that lists and
// installs a package wins; PackageNotFound when none does. A registration
// failure after an install ends the search.
Task<JavaResult<JavaRuntime>> download_and_register(JavaServiceContext const& context,
                                                    vendors::ProgressTaskRef progress, std::uint32_t major);

// The newest package of one vendor; without a caller's task it shows a
// progress task "Installing Java {major}" of its own.
Task<JavaResult<JavaRuntime>> install_vendor_runtime(JavaServiceContext const& context, JavaVendor vendor,
                                                     std::uint32_t major, vendors::ProgressTaskRef progress);

// install_vendor_runtime with a progress task of its own, for the interface.
Task<JavaResult<JavaRuntime>> install_runtime_from(JavaServiceContext const& context, JavaVendor vendor,
                                                   std::uint32_t major);

Task<JavaResult<std::optional<data::JavaPackage>>> latest_package(JavaServiceContext const& context, JavaVendor vendor,
                                                                 std::uint32_t major);

// One offer per major the vendor lists (its first package), newest major first.
using VersionOffer = std::pair<std::uint32_t, data::JavaPackage>;
Task<JavaResult<std::vector<VersionOffer>>> available_versions(JavaServiceContext const& context, JavaVendor vendor);

} // namespace korvel_java::service
