#include "korvel_java/service/context.hpp"

#include <korvel_platform/gpu_preference.hpp>

namespace korvel_java::service {

JavaServiceContext JavaServiceContext::create(std::shared_ptr<JavaRuntimeStore> store,
                                              korvel_net::service::HttpService http, korvel_events::EventBus bus,
                                              std::optional<Path> java_dir, vendors::VendorEndpoints endpoints)
{
    vendors::VendorContext vendor_context{std::move(http), std::move(bus), java_dir, std::move(endpoints),
                                          VendorPlatform::current()};
    GpuPreferenceRemover remover = [](Path const& executable) {
        return korvel_platform::delete_gpu_preference(executable);
    };
    JavaServiceContext context{std::move(store), std::move(vendor_context),
                               locate::SearchRoots::from_environment(java_dir), {}, [] { return vendors::all_catalogs(); },
                               std::move(remover)};
    return context;
}

} // namespace korvel_java::service
