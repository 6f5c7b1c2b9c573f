#pragma once

// The Java runtime service's context: the runtime store, the vendors'
// context (HTTP service, event bus, runtime root, addresses), where the
// machine is searched, how runtimes are probed, which catalogues are asked and
// how GPU preferences are removed. The core builds one at start-up.

#include "korvel_java/checker/probe.hpp"
#include "korvel_java/locate/locate.hpp"
#include "korvel_java/vendors/catalog.hpp"
#include "korvel_java/vendors/context.hpp"

#include <korvel_common/java_runtime.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

namespace korvel_java::service {

using korvel_common::Task;
using korvel_common::java::JavaRuntimeStore;
using Path = std::filesystem::path;

// Removes the GPU preference of one executable: true when one was removed,
// false when there was none, the system's error when the tool did not start.
using GpuPreferenceRemover = std::function<std::expected<bool, std::error_code>(Path const&)>;

struct JavaServiceContext {
    std::shared_ptr<JavaRuntimeStore> store;
    vendors::VendorContext vendors;
    locate::SearchRoots search;
    checker::ProbeOptions probe;
    // The catalogue set in the order of the automatic install.
    std::function<vendors::CatalogSet()> catalogs = [] { return vendors::all_catalogs(); };
    GpuPreferenceRemover remove_gpu_preference;

    // The platform's defaults: the machine's search roots (and the launcher's
    // runtime root), the default probe, the six catalogues, the platform's
    // GPU preference removal.
    static JavaServiceContext create(std::shared_ptr<JavaRuntimeStore> store, korvel_net::service::HttpService http,
                                     korvel_events::EventBus bus, std::optional<Path> java_dir,
                                     vendors::VendorEndpoints endpoints = {});
};

} // namespace korvel_java::service
