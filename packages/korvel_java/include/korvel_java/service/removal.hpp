#pragma once

// Removing a recorded runtime: refused while a settings profile uses it;
// otherwise the record goes (with every profile reference), then the GPU
// preferences of its executables, then its files when the launcher installed it.

#include "korvel_java/service/context.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_java::service {

// Forgets the runtime, clears its GPU preferences and deletes a managed
// install; only a store failure is an error.
Task<JavaResult<void>> remove_runtime(JavaServiceContext const& context, std::string absolute_path);

// Removes the GPU preferences of "javaw.exe" then "java.exe" of the folder
// holding the executable; failures are only logged.
Task<void> clear_gpu_preference(JavaServiceContext const& context, std::string java_path);

struct ProfileUse {
    std::string name;
    std::optional<std::string> java_path;
};
struct ClusterUse {
    std::string name;
    std::optional<std::string> setting_profile_name;
};

// The names shown when a removal is refused: per profile naming the runtime
// (exact text), in profile order, the first cluster using that profile, else
// the profile's own name.
std::vector<std::string> runtime_users(std::vector<ProfileUse> const& profiles, std::vector<ClusterUse> const& clusters,
                                       std::string_view absolute_path);

struct RemovalBlocked {
    std::vector<std::string> users;
};
struct RuntimeRemoved {};
using RemovalOutcome = std::variant<RemovalBlocked, RuntimeRemoved>;

// The check and the removal of the Java settings page's action: the profiles
// and clusters are read from the database; when they cannot be read the
// removal goes ahead after an error event.
Task<JavaResult<RemovalOutcome>> remove_unless_used(JavaServiceContext const& context, korvel_db::Pool const& pool,
                                                     std::string absolute_path);

} // namespace korvel_java::service
