#include "korvel_java/host.hpp"

namespace korvel_java {

VendorPlatform VendorPlatform::windows_x64()
{
    VendorPlatform p;
    p.archive = data::ArchiveKind::Zip;
    p.archive_extension = "zip";
    p.mojang_platform = "windows-x64";
    p.adoptium_os = "windows";
    p.adoptium_architecture = "x64";
    p.zulu_os = "windows";
    p.zulu_arch = "x64";
    p.zulu_archive_type = "zip";
    p.corretto_os = "windows";
    p.corretto_arch = "x64";
    p.liberica_os = "windows";
    p.liberica_arch = "x86";
    p.liberica_bitness = "64";
    p.liberica_package_type = "zip";
    p.microsoft_os = "windows";
    p.microsoft_arch = "x64";
    return p;
}

VendorPlatform VendorPlatform::linux_x64()
{
    VendorPlatform p;
    // Linux builds come as gzip-compressed TAR archives, which keep the
    // executables' mode bits.
    p.archive = data::ArchiveKind::TarGz;
    p.archive_extension = "tar.gz";
    p.mojang_platform = "linux";
    p.adoptium_os = "linux";
    p.adoptium_architecture = "x64";
    // "linux" alone also lists musl builds, which do not run on glibc systems.
    p.zulu_os = "linux_glibc";
    p.zulu_arch = "x64";
    p.zulu_archive_type = "tar.gz";
    p.corretto_os = "linux";
    p.corretto_arch = "x64";
    p.liberica_os = "linux";
    p.liberica_arch = "x86";
    p.liberica_bitness = "64";
    p.liberica_package_type = "tar.gz";
    p.microsoft_os = "linux";
    p.microsoft_arch = "x64";
    return p;
}

VendorPlatform VendorPlatform::current()
{
#ifdef _WIN32
    return windows_x64();
#else
    return linux_x64();
#endif
}

} // namespace korvel_java
