#pragma once

// Finding the Java runtimes installed on the machine: a search of well-known
// folders (one level deep, links skipped), JAVA_HOME and PATH, then a probe of
// every candidate, best first.

#include "korvel_java/checker/probe.hpp"
#include "korvel_java/error.hpp"

#include <korvel_common/runtime.hpp>

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel_java::locate {

using korvel_common::Task;
using Path = std::filesystem::path;

// Where the search looks. Each root's direct sub-folders are runtime homes;
// the launcher's own runtime folder also accepts the single-top-folder layout
// its archives unpack into.
struct SearchRoots {
    std::vector<Path> roots;
    std::optional<Path> launcher_runtimes;
    std::optional<std::string> java_home;
    std::optional<std::string> path;

    // The platform's well-known folders and the process's JAVA_HOME and PATH.
    // Linux: /usr/lib/jvm, /usr/java, /opt, ~/.sdkman/candidates/java, ~/.jdks.
    static SearchRoots from_environment(std::optional<Path> launcher_runtimes);
};

struct LocatedRuntime {
    Path path;
    checker::JavaProbeReport report;
    bool operator==(LocatedRuntime const&) const = default;
};

// The candidate executables in search order. On Linux every candidate is the
// resolved path of the executable and appears once, however many spellings
// (links, PATH entries, JAVA_HOME) reach it; empty and relative PATH entries
// are ignored, so the working folder is never searched.
std::vector<Path> internal_locate_java(SearchRoots const& roots);

// The candidates that pass the probe, best first.
Task<JavaResult<std::vector<LocatedRuntime>>> locate_java(SearchRoots roots, checker::ProbeOptions probe = {});

// JDK before bare runtime, then the higher major, then the higher version numbers.
std::strong_ordering compare_located(checker::JavaProbeReport const& a, checker::JavaProbeReport const& b);

} // namespace korvel_java::locate
