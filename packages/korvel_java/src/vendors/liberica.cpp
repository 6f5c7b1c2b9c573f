#include "korvel_java/vendors/liberica.hpp"

#include "korvel_java/data/version.hpp"
#include "vendors/request.hpp"

#include <korvel_common/log.hpp>
#include <korvel_net/download/checksum.hpp>
#include <korvel_net/json/strict.hpp>

#include <algorithm>
#include <tuple>

namespace korvel_net::json {

using korvel_java::vendors::liberica::LibericaRelease;

std::string Decoder<LibericaRelease>::type_name() { return "korvel_java::vendors::liberica::LibericaRelease"; }
std::expected<LibericaRelease, DecodeError> Decoder<LibericaRelease>::read(Reader const& r, Value const& v)
{
    return read_record<LibericaRelease>(r, v, "LibericaRelease", required("downloadUrl", &LibericaRelease::downloadUrl),
                                        required("filename", &LibericaRelease::filename),
                                        required("featureVersion", &LibericaRelease::featureVersion),
                                        defaulted("updateVersion", &LibericaRelease::updateVersion),
                                        defaulted("buildVersion", &LibericaRelease::buildVersion),
                                        required("version", &LibericaRelease::version),
                                        optional("sha1", &LibericaRelease::sha1), optional("size", &LibericaRelease::size));
}

} // namespace korvel_net::json

namespace korvel_java::vendors::liberica {

using korvel_common::log::Level;

JavaResult<boost::urls::url> releases_url(std::string const& host, std::optional<std::uint32_t> major,
                                          VendorPlatform const& platform)
{
    detail::QueryPairs pairs{
        {"os", platform.liberica_os},
        {"arch", platform.liberica_arch},
        {"bundle-type", "jdk"},
        {"bitness", platform.liberica_bitness},
        {"package-type", platform.liberica_package_type},
        {"installation-type", "archive"},
        {"fields", "downloadUrl,filename,featureVersion,updateVersion,buildVersion,version,sha1,size"},
        {"output", "json"},
    };
    if (major)
        pairs.emplace_back("version-feature", std::to_string(*major));
    return detail::build_url(host + "/v1/liberica/releases", pairs);
}

JavaPackage release_to_package(LibericaRelease const& release)
{
    JavaPackage package;
    package.download_url = release.downloadUrl;
    package.name = release.filename;
    package.java_version = data::numeric_runs(release.version);
    if (package.java_version.empty() || package.java_version.front() != release.featureVersion)
        package.java_version.insert(package.java_version.begin(), release.featureVersion);
    package.vendor = JavaVendor::Kind::Liberica;
    package.archive = release.filename.ends_with(".tar.gz") || release.filename.ends_with(".tgz")
                          ? data::ArchiveKind::TarGz
                          : data::ArchiveKind::Zip;
    package.size = release.size;
    std::optional<data::Checksum> checksum;
    if (release.sha1)
        checksum = data::Checksum{data::ChecksumAlgorithm::Sha1,
                                  korvel_net::download::normalize_digest_text(*release.sha1)};
    return data::checksum_for_package(std::move(package), std::move(checksum));
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors::liberica", "list_packages",
                {"major", major ? std::to_string(*major) : std::string("None")});
    CO_TRY_ASSIGN(url, releases_url(context.endpoints.liberica, major, context.platform));
    CO_TRY_ASSIGN(releases, co_await detail::get_as<std::vector<LibericaRelease>>(context.http, url));
    std::ranges::stable_sort(releases, [](LibericaRelease const& a, LibericaRelease const& b) {
        return std::tie(a.featureVersion, a.updateVersion, a.buildVersion) >
               std::tie(b.featureVersion, b.updateVersion, b.buildVersion);
    });
    std::vector<JavaPackage> packages;
    for (auto const& release : releases)
        packages.push_back(release_to_package(release));
    KORVEL_DEBUG("korvel_java::vendors::liberica", "listed Liberica packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

} // namespace korvel_java::vendors::liberica
