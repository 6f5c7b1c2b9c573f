#pragma once

// Providing a runtime of a Java major version to every launch: the best
// recorded runtime, the machine's runtimes, an automatic install, or the
// user's answer to "Java required".

#include "korvel_java/locate/locate.hpp"
#include "korvel_java/service/context.hpp"

#include <optional>
#include <vector>

namespace korvel_java::service {

// Always a recorded runtime, or an error: Cancelled when the user cancels,
// Events when the question could not be asked or answered.
Task<JavaResult<JavaRuntime>> prepare(vendors::ProgressTaskRef progress, JavaServiceContext const& context,
                                      std::uint32_t major, bool search_system, bool auto_install);

// Among the records of the major: preferred vendor first, then JDKs, then the
// higher version numbers; the first that survives revalidation.
Task<JavaResult<std::optional<JavaRuntime>>> best_recorded_for_major(JavaServiceContext const& context,
                                                                     std::uint32_t major);

// The first located runtime of the major, replaced only by a strictly better one.
locate::LocatedRuntime const* best_located_for_major(std::vector<locate::LocatedRuntime> const& located,
                                                     std::uint32_t major);

JavaVendor preferred_vendor();

} // namespace korvel_java::service
