#pragma once

// The launch class path of a version: its libraries in document order (the
// merged document lists the loader's first), one entry per group and artifact
// (the first wins), the client jar last, joined with the platform's separator.

#include "korvel_mc/error.hpp"
#include "korvel_mc/install/platform.hpp"

#include <quorvane/api/minecraft/library.hpp>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korvel_mc::arguments {

using quorvane::api::minecraft::Library;

// Whether a library goes on the class path: its rules apply (when it has
// any), it is meant for the class path, and it is not a natives-only library
// (downloads without an artifact).
bool belongs_on_classpath(Library const& library, std::string_view java_arch, bool minecraft_updated,
                          install::Platform platform = install::HOST_PLATFORM);

// "group:artifact" of a coordinate, or the whole coordinate when it has fewer than two parts.
std::string group_and_artifact(std::string_view coordinate);

// The class path entries in order: every file resolved (missing ones are
// MissingLibrary), the canonical client jar last.
McResult<std::vector<std::string>> classpath_entries(std::filesystem::path const& libraries_dir,
                                                     std::span<Library const> libraries,
                                                     std::filesystem::path const& client_jar,
                                                     std::string_view java_arch, bool minecraft_updated,
                                                     install::Platform platform = install::HOST_PLATFORM);

McResult<std::string> build_classpath(std::filesystem::path const& libraries_dir, std::span<Library const> libraries,
                                      std::filesystem::path const& client_jar, std::string_view java_arch,
                                      bool minecraft_updated, install::Platform platform = install::HOST_PLATFORM);

} // namespace korvel_mc::arguments
