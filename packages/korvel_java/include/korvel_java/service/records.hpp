#pragma once

// The recorded runtimes: listing, registration, the revalidation every stored
// record passes before it is handed out, and the lookups other subsystems use.

#include "korvel_java/checker/probe.hpp"
#include "korvel_java/locate/locate.hpp"
#include "korvel_java/service/context.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvel_java::service {

// Every record written now carries this probe version; any other is stale.
inline constexpr std::uint32_t CURRENT_PROBE_VERSION = 1;

// Every record, major highest first, then version text last first.
Task<JavaResult<std::vector<JavaRuntime>>> list_runtimes(JavaServiceContext const& context);

// Mojang when the executable lies in a launcher-managed folder whose name
// begins with "mojang-"; none otherwise (errors included).
std::optional<JavaVendor> managed_vendor(std::optional<Path> const& java_dir, Path const& executable);

// Records the probed executable (vendor from its managed folder, else from the
// report) and returns the record as stored; ParseVersion stores nothing.
Task<JavaResult<JavaRuntime>> register_probed(JavaServiceContext const& context, Path executable,
                                              checker::JavaProbeReport report);

// Probes, checks the expected major (VersionMismatch stores nothing), records.
Task<JavaResult<JavaRuntime>> register_checked(JavaServiceContext const& context, Path executable,
                                               std::optional<std::uint32_t> expected_major);

// Records each located runtime; a failure is warned about and skipped.
Task<void> register_located(JavaServiceContext const& context, std::vector<locate::LocatedRuntime> located);

// Locates the installed runtimes and records them.
Task<JavaResult<void>> rescan(JavaServiceContext const& context);

// A current record is kept while its executable exists as a file, and
// forgotten (with every profile reference) when it does not; a stale record
// is probed again and rewritten, forgotten when the probe says it is no usable
// Java, and trusted when the probe could not run.
Task<JavaResult<std::optional<JavaRuntime>>> revalidate(JavaServiceContext const& context, JavaRuntime runtime);

// The revalidated record a settings profile names by its exact path.
Task<JavaResult<std::optional<JavaRuntime>>> runtime_for_profile(JavaServiceContext const& context,
                                                                 std::optional<std::string> java_path);

// A record of the vendor (and major, when given) whose executable exists.
Task<JavaResult<bool>> has_vendor_runtime(JavaServiceContext const& context, JavaVendor vendor,
                                          std::optional<std::uint32_t> major);

// Resolves the folder the user picked and records its runtime.
Task<JavaResult<JavaRuntime>> add_custom_runtime(JavaServiceContext const& context, Path folder);

} // namespace korvel_java::service
