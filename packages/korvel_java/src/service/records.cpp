#include "korvel_java/service/records.hpp"

#include "korvel_java/data/version.hpp"
#include "korvel_java/install/installer.hpp"
#include "korvel_java/resolve.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>

#include <fmt/format.h>

namespace korvel_java::service {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_java::service";

bool is_existing_file(std::string const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(Path(path), error);
}

std::string runtime_debug(JavaRuntime const& runtime)
{
    return fmt::format("JavaRuntime {{ absolute_path: {}, major: {}, version: {}, vendor: {}, os_arch: {}, is_jdk: {}, "
                       "probe_version: {} }}",
                       korvel_common::debug_quote(runtime.absolute_path), runtime.major,
                       korvel_common::debug_quote(runtime.version), runtime.vendor.display(),
                       korvel_common::debug_quote(runtime.os_arch), runtime.is_jdk, runtime.probe_version);
}

} // namespace

Task<JavaResult<std::vector<JavaRuntime>>> list_runtimes(JavaServiceContext const& context)
{
    KORVEL_SPAN(Level::Debug, TARGET, "list_runtimes");
    CO_TRY_ASSIGN(runtimes, co_await context.store->list());
    co_return runtimes;
}

std::optional<JavaVendor> managed_vendor(std::optional<Path> const& java_dir, Path const& executable)
{
    auto root = install::managed_install_root(java_dir, executable);
    if (!root || !*root)
        return std::nullopt;
    auto const name = korvel_common::paths::file_name(**root);
    if (name && name->starts_with("mojang-"))
        return JavaVendor(JavaVendor::Kind::Mojang);
    return std::nullopt;
}

Task<JavaResult<JavaRuntime>> register_probed(JavaServiceContext const& context, Path executable,
                                              checker::JavaProbeReport report)
{
    JavaRuntime runtime;
    runtime.absolute_path = korvel_common::paths::display(executable);
    CO_TRY_ASSIGN(major, data::parse_java_major(report.version));
    runtime.major = major;
    runtime.vendor = managed_vendor(context.vendors.java_dir, executable).value_or(data::vendor_from_name(report.vendor));
    runtime.version = std::move(report.version);
    runtime.os_arch = std::move(report.os_arch);
    runtime.is_jdk = report.is_jdk;
    runtime.probe_version = CURRENT_PROBE_VERSION;
    CO_TRY_ASSIGN(stored, co_await context.store->upsert(std::move(runtime)));
    co_return stored;
}

Task<JavaResult<JavaRuntime>> register_checked(JavaServiceContext const& context, Path executable,
                                               std::optional<std::uint32_t> expected_major)
{
    auto const shown = korvel_common::paths::display(executable);
    KORVEL_SPAN(Level::Debug, TARGET, "register_checked", {"executable", shown},
                {"expected_major", expected_major ? std::to_string(*expected_major) : std::string("None")});
    CO_TRY_ASSIGN(report, co_await checker::check_java_runtime(shown, context.probe));
    CO_TRY_ASSIGN(major, data::parse_java_major(report.version));
    if (expected_major && *expected_major != major)
        co_return std::unexpected(JavaError::version_mismatch(*expected_major, major));
    co_return co_await register_probed(context, std::move(executable), std::move(report));
}

Task<void> register_located(JavaServiceContext const& context, std::vector<locate::LocatedRuntime> located)
{
    KORVEL_SPAN(Level::Debug, TARGET, "register_located");
    for (auto& runtime : located) {
        auto const version = runtime.report.version;
        auto stored = co_await register_probed(context, runtime.path, std::move(runtime.report));
        if (!stored)
            KORVEL_WARN(TARGET, "skipping located Java runtime: " + stored.error().display(),
                        {"path", korvel_common::paths::display(runtime.path)}, {"version", version});
    }
}

Task<JavaResult<void>> rescan(JavaServiceContext const& context)
{
    KORVEL_SPAN(Level::Debug, TARGET, "rescan");
    CO_TRY_ASSIGN(located, co_await locate::locate_java(context.search, context.probe));
    co_await register_located(context, std::move(located));
    co_return JavaResult<void>();
}

Task<JavaResult<std::optional<JavaRuntime>>> revalidate(JavaServiceContext const& context, JavaRuntime runtime)
{
    KORVEL_SPAN(Level::Debug, TARGET, "revalidate", {"runtime", runtime_debug(runtime)});
    if (runtime.probe_version == CURRENT_PROBE_VERSION) {
        auto const path = runtime.absolute_path;
        auto check = [path] { return is_existing_file(path); };
        auto exists = co_await korvel_common::run_blocking(std::move(check));
        if (exists && *exists)
            co_return std::optional<JavaRuntime>(std::move(runtime));
        KORVEL_WARN(TARGET, "forgetting recorded Java runtime: the executable is gone", {"path", runtime.absolute_path});
        CO_TRY(co_await context.store->remove(runtime.absolute_path));
        co_return std::optional<JavaRuntime>();
    }
    auto report = co_await checker::check_java_runtime(runtime.absolute_path, context.probe);
    if (!report) {
        auto const& error = report.error();
        bool const unusable = error.is<JavaError::InvalidJavaPath>() || error.is<JavaError::MissingAwtSupport>() ||
                              error.is<JavaError::ParseVersion>();
        if (unusable) {
            KORVEL_WARN(TARGET, "forgetting recorded Java runtime: " + error.display(), {"path", runtime.absolute_path});
            CO_TRY(co_await context.store->remove(runtime.absolute_path));
            co_return std::optional<JavaRuntime>();
        }
        KORVEL_WARN(TARGET, "could not re-probe recorded Java runtime, trusting the record: " + error.display(),
                    {"path", runtime.absolute_path});
        co_return std::optional<JavaRuntime>(std::move(runtime));
    }
    CO_TRY_ASSIGN(stored, co_await register_probed(context, Path(runtime.absolute_path), std::move(*report)));
    co_return std::optional<JavaRuntime>(std::move(stored));
}

Task<JavaResult<std::optional<JavaRuntime>>> runtime_for_profile(JavaServiceContext const& context,
                                                                 std::optional<std::string> java_path)
{
    KORVEL_SPAN(Level::Debug, TARGET, "runtime_for_profile", {"java_path", java_path.value_or("None")});
    if (!java_path)
        co_return std::optional<JavaRuntime>();
    CO_TRY_ASSIGN(record, co_await context.store->get(*java_path));
    if (!record)
        co_return std::optional<JavaRuntime>();
    co_return co_await revalidate(context, std::move(*record));
}

Task<JavaResult<bool>> has_vendor_runtime(JavaServiceContext const& context, JavaVendor vendor,
                                          std::optional<std::uint32_t> major)
{
    KORVEL_SPAN(Level::Debug, TARGET, "has_vendor_runtime", {"vendor", vendor.display()},
                {"major", major ? std::to_string(*major) : std::string("None")});
    CO_TRY_ASSIGN(runtimes, co_await list_runtimes(context));
    auto check = [runtimes = std::move(runtimes), vendor, major] {
        for (auto const& runtime : runtimes) {
            if (runtime.vendor == vendor && (!major || runtime.major == *major) && is_existing_file(runtime.absolute_path))
                return true;
        }
        return false;
    };
    auto found = co_await korvel_common::run_blocking(std::move(check));
    if (!found)
        co_return std::unexpected(JavaError(vellaio::VellaIOError(std::move(found).error())));
    co_return *found;
}

Task<JavaResult<JavaRuntime>> add_custom_runtime(JavaServiceContext const& context, Path folder)
{
    KORVEL_SPAN(Level::Info, TARGET, "add_custom_runtime", {"folder", korvel_common::paths::display(folder)});
    CO_TRY_ASSIGN(executable, co_await resolve::resolve_java_executable(folder));
    co_return co_await register_checked(context, std::move(executable), std::nullopt);
}

} // namespace korvel_java::service
