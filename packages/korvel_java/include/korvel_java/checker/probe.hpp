#pragma once

// The Java probe: runs an executable on the embedded class JavaInfo and reads
// the "key=value" lines it prints. Every fact comes from the running runtime
// itself, not from the executable's name or folder.

#include "korvel_java/error.hpp"

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_java::checker {

using korvel_common::Task;

struct JavaProbeReport {
    // "java.version" exactly as printed.
    std::string version;
    // "java.vendor", or "unknown".
    std::string vendor;
    // "os.arch" as the runtime names it (amd64, aarch64), or "unknown".
    std::string os_arch;
    bool is_jdk = false;
    bool operator==(JavaProbeReport const&) const = default;
};

// The text on either side of the first "=" of each output line; a later line
// with the same key wins.
using ProbeProperties = std::map<std::string, std::string, std::less<>>;

// A runtime that has not answered by then is stopped and reported as a
// RuntimeCheckError of kind TimedOut. Starting a JVM that loads the AWT and the
// compiler API takes about a second; a slow disk may take several.
inline constexpr std::chrono::seconds DEFAULT_PROBE_TIMEOUT{20};

struct ProbeOptions {
    std::chrono::milliseconds timeout = DEFAULT_PROBE_TIMEOUT;
    // When set, replaces the wait of `timeout`: the probe gives up when this
    // completes (tests end a probe at a moment of their choosing).
    std::function<Task<void>()> deadline;
};

// Probes the executable at `path`. Fails with RuntimeCheckError (the process
// could not be started or waited for, or did not finish in time),
// InvalidJavaPath (no "java.version" in its output), MissingAwtSupport, or the
// file error of preparing the class folder. Starts at most one process.
Task<JavaResult<JavaProbeReport>> check_java_runtime(std::string path, ProbeOptions options = {});

// The folder holding JavaInfo.class, made on the first call of the process
// and reused by every later probe.
Task<vellaio::Result<std::filesystem::path>> get_java_info_dir();

// Lines split at "\n" (a "\r" before it dropped), decoded as UTF-8 with
// U+FFFD for invalid sequences.
ProbeProperties parse_probe_output(std::string_view output);

// True when `key` is present and its value is "true" in any ASCII case.
bool property_is_true(ProbeProperties const& properties, std::string_view key);

// AWT is usable when both "java.awt" and "java.awt.natives" are true; a false
// "java.awt.link" is only warned about.
bool awt_usable(ProbeProperties const& properties);

// The probe's decision on a finished run's output.
JavaResult<JavaProbeReport> read_probe_output(std::string const& path, std::string_view standard_output,
                                              std::string_view standard_error, std::optional<int> status);

} // namespace korvel_java::checker
