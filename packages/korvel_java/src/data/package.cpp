#include "korvel_java/data/package.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_java::data {

namespace {

bool is_ascii_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string_view algorithm_name(ChecksumAlgorithm algorithm)
{
    return algorithm == ChecksumAlgorithm::Sha1 ? "SHA-1" : "SHA-256";
}

std::string_view archive_kind_name(ArchiveKind kind)
{
    return kind == ArchiveKind::Zip ? "Zip" : "TarGz";
}

bool is_hex_digest(Checksum const& checksum)
{
    std::size_t const wanted = checksum.algorithm == ChecksumAlgorithm::Sha1 ? 40 : 64;
    return checksum.hex.size() == wanted && std::ranges::all_of(checksum.hex, is_ascii_hex);
}

std::string debug(JavaPackage const& package)
{
    std::string checksum = "None";
    if (package.checksum)
        checksum = fmt::format("Some(Checksum {{ algorithm: {}, hex: {} }})", algorithm_name(package.checksum->algorithm),
                               korvel_common::debug_quote(package.checksum->hex));
    return fmt::format("JavaPackage {{ download_url: {}, name: {}, java_version: [{}], vendor: {}, archive: {}, "
                       "checksum: {}, size: {} }}",
                       korvel_common::debug_quote(package.download_url), korvel_common::debug_quote(package.name),
                       fmt::join(package.java_version, ", "), package.vendor.display(),
                       archive_kind_name(package.archive), checksum,
                       package.size ? fmt::format("Some({})", *package.size) : std::string("None"));
}

JavaPackage checksum_for_package(JavaPackage package, std::optional<Checksum> checksum)
{
    if (checksum && !is_hex_digest(*checksum)) {
        // A malformed digest cannot verify anything; the installer refuses
        // packages without a usable one.
        KORVEL_WARN("korvel_java::data", "vendor published a malformed checksum; the package cannot be verified",
                    {"algorithm", std::string(algorithm_name(checksum->algorithm))}, {"hex", checksum->hex});
        checksum.reset();
    }
    package.checksum = std::move(checksum);
    return package;
}

std::string normalize_digest(std::string_view text)
{
    // Vendors pad digests with ASCII blanks; other Unicode white space would
    // leave a malformed digest anyway.
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return out;
}

} // namespace korvel_java::data
