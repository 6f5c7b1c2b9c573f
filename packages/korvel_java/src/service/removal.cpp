#include "korvel_java/service/removal.hpp"

#include "korvel_java/install/installer.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_db/dao/cluster.hpp>
#include <korvel_db/dao/setting_profile.hpp>
#include <korvel_db/pool.hpp>
#include <korvel_net/error/net_error.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_java::service {

using korvel_common::log::Level;

Task<void> clear_gpu_preference(JavaServiceContext const& context, std::string java_path)
{
    auto const folder = korvel_common::paths::parent(Path(java_path));
    if (!folder || !context.remove_gpu_preference)
        co_return;
    // One after the other, never at the same time.
    for (char const* name : {"javaw.exe", "java.exe"}) {
        Path const executable = *folder / name;
        auto remover = context.remove_gpu_preference;
        auto remove = [remover, executable] { return remover(executable); };
        auto outcome = co_await korvel_common::run_blocking(std::move(remove));
        if (!outcome) {
            KORVEL_WARN("korvel_java::platform", "could not run reg.exe", {"err", outcome.error().display()});
            continue;
        }
        if (!*outcome) {
            KORVEL_WARN("korvel_java::platform", "could not run reg.exe", {"err", outcome->error().message()});
            continue;
        }
        if (**outcome)
            KORVEL_INFO("korvel_java::platform", "removed GPU preference",
                        {"path", korvel_common::paths::display(executable)});
    }
}

Task<JavaResult<void>> remove_runtime(JavaServiceContext const& context, std::string absolute_path)
{
    KORVEL_SPAN(Level::Info, "korvel_java::service", "remove_runtime", {"absolute_path", absolute_path});
    CO_TRY(co_await context.store->remove(absolute_path));
    co_await clear_gpu_preference(context, absolute_path);
    bool removed_files = false;
    auto removed = co_await install::remove_installed_package(context.vendors.java_dir, Path(absolute_path));
    if (removed)
        removed_files = *removed;
    else
        KORVEL_WARN("korvel_java::service",
                    "could not remove the installed Java files: " + korvel_net::error::error_chain_text(removed.error()));
    KORVEL_INFO("korvel_java::service", "removed Java runtime", {"removed_files", removed_files ? "true" : "false"});
    co_return JavaResult<void>();
}

std::vector<std::string> runtime_users(std::vector<ProfileUse> const& profiles, std::vector<ClusterUse> const& clusters,
                                       std::string_view absolute_path)
{
    std::vector<std::string> users;
    for (auto const& profile : profiles) {
        if (!profile.java_path || *profile.java_path != absolute_path)
            continue;
        auto cluster = std::ranges::find_if(clusters, [&profile](ClusterUse const& c) {
            return c.setting_profile_name && *c.setting_profile_name == profile.name;
        });
        users.push_back(cluster != clusters.end() ? cluster->name : profile.name);
    }
    return users;
}

Task<JavaResult<RemovalOutcome>> remove_unless_used(JavaServiceContext const& context, korvel_db::Pool const& pool,
                                                     std::string absolute_path)
{
    auto profiles = co_await korvel_db::dao::setting_profile::list_profiles(pool);
    auto clusters = co_await korvel_db::dao::cluster::list_clusters(pool);
    if (!profiles || !clusters) {
        // A failed check does not stand in the way of the removal.
        std::string const error = !profiles ? profiles.error().display() : clusters.error().display();
        KORVEL_ERROR("korvel_app::hooks::actions", "could not check whether the java runtime is in use: " + error);
    } else {
        std::vector<ProfileUse> profile_uses;
        for (auto const& row : *profiles)
            profile_uses.push_back({row.name, row.java_path});
        std::vector<ClusterUse> cluster_uses;
        for (auto const& row : *clusters)
            cluster_uses.push_back({row.name, row.setting_profile_name});
        auto users = runtime_users(profile_uses, cluster_uses, absolute_path);
        if (!users.empty())
            co_return RemovalOutcome(RemovalBlocked{std::move(users)});
    }
    CO_TRY(co_await remove_runtime(context, std::move(absolute_path)));
    co_return RemovalOutcome(RuntimeRemoved{});
}

} // namespace korvel_java::service
