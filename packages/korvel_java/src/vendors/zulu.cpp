#include "korvel_java/vendors/zulu.hpp"

#include "vendors/request.hpp"

#include <korvel_common/log.hpp>
#include <korvel_net/download/checksum.hpp>
#include <korvel_net/json/strict.hpp>

namespace korvel_net::json {

using korvel_java::vendors::zulu::ZuluPackage;

std::string Decoder<ZuluPackage>::type_name() { return "korvel_java::vendors::zulu::ZuluPackage"; }
std::expected<ZuluPackage, DecodeError> Decoder<ZuluPackage>::read(Reader const& r, Value const& v)
{
    return read_record<ZuluPackage>(r, v, "ZuluPackage", required("download_url", &ZuluPackage::download_url),
                                    required("name", &ZuluPackage::name),
                                    required("java_version", &ZuluPackage::java_version),
                                    optional("sha256_hash", &ZuluPackage::sha256_hash),
                                    optional("size", &ZuluPackage::size));
}

} // namespace korvel_net::json

namespace korvel_java::vendors::zulu {

using korvel_common::log::Level;

JavaResult<boost::urls::url> packages_url(std::string const& host, std::optional<std::uint32_t> major,
                                          VendorPlatform const& platform)
{
    detail::QueryPairs pairs{
        {"os", platform.zulu_os},
        {"arch", platform.zulu_arch},
        {"archive_type", platform.zulu_archive_type},
        {"java_package_type", "jdk"},
        {"javafx_bundled", "false"},
        {"release_status", "ga"},
        {"availability_types", "CA"},
        {"certifications", "tck"},
        {"latest", "true"},
        {"include_fields", "sha256_hash,size"},
        {"page", "1"},
        {"page_size", "100"},
    };
    if (major)
        pairs.emplace_back("java_version", std::to_string(*major));
    return detail::build_url(host + "/metadata/v1/zulu/packages/", pairs);
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors::zulu", "list_packages",
                {"major", major ? std::to_string(*major) : std::string("None")});
    CO_TRY_ASSIGN(url, packages_url(context.endpoints.zulu, major, context.platform));
    CO_TRY_ASSIGN(answer, co_await detail::get_as<std::vector<ZuluPackage>>(context.http, url));
    std::vector<JavaPackage> packages;
    for (auto& entry : answer) {
        JavaPackage package;
        package.download_url = std::move(entry.download_url);
        package.name = std::move(entry.name);
        package.java_version = std::move(entry.java_version);
        package.vendor = JavaVendor::Kind::Zulu;
        // The archive kind is the one asked for, whatever the name says.
        package.archive = context.platform.archive;
        package.size = entry.size;
        std::optional<data::Checksum> checksum;
        if (entry.sha256_hash)
            checksum = data::Checksum{data::ChecksumAlgorithm::Sha256,
                                      korvel_net::download::normalize_digest_text(*entry.sha256_hash)};
        packages.push_back(data::checksum_for_package(std::move(package), std::move(checksum)));
    }
    KORVEL_DEBUG("korvel_java::vendors::zulu", "listed Zulu packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

} // namespace korvel_java::vendors::zulu
