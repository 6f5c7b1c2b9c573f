#pragma once

// What differs between the platforms the launcher runs on: the name of the
// Java executable it runs, and the words each vendor's catalogue uses for the
// operating system, the architecture and the archive format.

#include "korvel_java/data/package.hpp"

#include <string>
#include <string_view>

namespace korvel_java {

#ifdef _WIN32
// The Java launcher without a console window.
inline constexpr std::string_view JAVA_EXECUTABLE = "javaw.exe";
inline constexpr char PATH_LIST_SEPARATOR = ';';
#else
inline constexpr std::string_view JAVA_EXECUTABLE = "java";
inline constexpr char PATH_LIST_SEPARATOR = ':';
#endif

// The catalogue words of one platform. The values are the vendors' own query
// words; every field is used by one catalogue only.
struct VendorPlatform {
    // Archive format the archive vendors are asked for, and its extension.
    data::ArchiveKind archive = data::ArchiveKind::Zip;
    std::string archive_extension;
    // Mojang: the runtime index's platform key.
    std::string mojang_platform;
    // Adoptium: os and architecture.
    std::string adoptium_os;
    std::string adoptium_architecture;
    // Azul: os, arch and archive type.
    std::string zulu_os;
    std::string zulu_arch;
    std::string zulu_archive_type;
    // Corretto: operating system and architecture keys of the index and link.
    std::string corretto_os;
    std::string corretto_arch;
    // Liberica: os, arch, bitness and package type.
    std::string liberica_os;
    std::string liberica_arch;
    std::string liberica_bitness;
    std::string liberica_package_type;
    // Microsoft: the operating system word and architecture of the link.
    std::string microsoft_os;
    std::string microsoft_arch;

    static VendorPlatform windows_x64();
    static VendorPlatform linux_x64();
    // The platform this build runs on.
    static VendorPlatform current();
};

} // namespace korvel_java
