#pragma once

// The selection step of the Mojang Java runtime vendor: which components of
// the publisher's runtime catalogue count, the major Java version each
// provides, and how each package is identified and checked. Pure: the
// catalogue is fetched, and the platform's section chosen, by the installer.
//
// A runtime whose published SHA-1 is missing or malformed is never offered
// for an unverified install: it is refused with a reason instead.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellaio::archive {

// One index entry of a catalogue component.
struct IndexEntry {
    std::string manifest_sha1;
    std::string manifest_url;
    std::string version_name;
};

struct MojangRuntimePackage {
    // "mojang-" + component + "-" + version name.
    std::string id;
    std::vector<std::uint32_t> major_versions;
    std::string download_url;
    // The manifest's SHA-1, 40 lower-case hexadecimal digits.
    std::string sha1;
};

struct RefusedRuntime {
    std::string id;
    std::string reason;
};

struct MojangRuntimeSelection {
    std::vector<MojangRuntimePackage> packages;
    std::vector<RefusedRuntime> refused;
};

// Components are visited in ascending byte order of their names; only
// "java-runtime-*" and "jre-legacy", never "*-snapshot", and only the first
// index entry of each. With `requested_major`, other majors produce nothing.
MojangRuntimeSelection select_mojang_runtimes(std::map<std::string, std::vector<IndexEntry>> const& components,
                                              std::optional<std::uint32_t> requested_major = std::nullopt);

} // namespace vellaio::archive
