#include "korvel_java/vendors/adoptium.hpp"

#include "korvel_java/data/version.hpp"
#include "vendors/request.hpp"

#include <korvel_common/log.hpp>
#include <korvel_net/download/checksum.hpp>
#include <korvel_net/json/strict.hpp>

#include <algorithm>

namespace korvel_net::json {

using namespace korvel_java::vendors::adoptium;

std::string Decoder<AdoptiumAvailableReleases>::type_name()
{
    return "korvel_java::vendors::adoptium::AdoptiumAvailableReleases";
}
std::expected<AdoptiumAvailableReleases, DecodeError> Decoder<AdoptiumAvailableReleases>::read(Reader const& r,
                                                                                             Value const& v)
{
    return read_record<AdoptiumAvailableReleases>(
        r, v, "AdoptiumAvailableReleases", required("available_releases", &AdoptiumAvailableReleases::available_releases));
}

std::string Decoder<AdoptiumVersionData>::type_name() { return "korvel_java::vendors::adoptium::AdoptiumVersionData"; }
std::expected<AdoptiumVersionData, DecodeError> Decoder<AdoptiumVersionData>::read(Reader const& r, Value const& v)
{
    return read_record<AdoptiumVersionData>(r, v, "AdoptiumVersionData", required("semver", &AdoptiumVersionData::semver),
                                            required("major", &AdoptiumVersionData::major));
}

std::string Decoder<AdoptiumPackage>::type_name() { return "korvel_java::vendors::adoptium::AdoptiumPackage"; }
std::expected<AdoptiumPackage, DecodeError> Decoder<AdoptiumPackage>::read(Reader const& r, Value const& v)
{
    return read_record<AdoptiumPackage>(r, v, "AdoptiumPackage", required("name", &AdoptiumPackage::name),
                                        required("link", &AdoptiumPackage::link),
                                        optional("checksum", &AdoptiumPackage::checksum),
                                        optional("size", &AdoptiumPackage::size));
}

std::string Decoder<AdoptiumBinary>::type_name() { return "korvel_java::vendors::adoptium::AdoptiumBinary"; }
std::expected<AdoptiumBinary, DecodeError> Decoder<AdoptiumBinary>::read(Reader const& r, Value const& v)
{
    return read_record<AdoptiumBinary>(r, v, "AdoptiumBinary", required("package", &AdoptiumBinary::package));
}

std::string Decoder<AdoptiumRelease>::type_name() { return "korvel_java::vendors::adoptium::AdoptiumRelease"; }
std::expected<AdoptiumRelease, DecodeError> Decoder<AdoptiumRelease>::read(Reader const& r, Value const& v)
{
    return read_record<AdoptiumRelease>(r, v, "AdoptiumRelease", required("version_data", &AdoptiumRelease::version_data),
                                        required("binaries", &AdoptiumRelease::binaries));
}

} // namespace korvel_net::json

namespace korvel_java::vendors::adoptium {

using korvel_common::log::Level;

namespace {

data::ArchiveKind archive_of(std::string const& name)
{
    return name.ends_with(".tar.gz") || name.ends_with(".tgz") ? data::ArchiveKind::TarGz : data::ArchiveKind::Zip;
}

} // namespace

JavaResult<boost::urls::url> assets_url(std::string const& host, std::uint32_t low, std::uint32_t high,
                                        VendorPlatform const& platform)
{
    std::string const address = fmt::format("{}/v3/assets/version/%5B{}%2C{}%5D", host, low,
                                            static_cast<std::uint64_t>(high) + 1);
    detail::QueryPairs const pairs{
        {"os", platform.adoptium_os},     {"architecture", platform.adoptium_architecture},
        {"image_type", "jdk"},            {"jvm_impl", "hotspot"},
        {"project", "jdk"},               {"heap_size", "normal"},
        {"vendor", "eclipse"},            {"release_type", "ga"},
        {"sort_method", "DATE"},          {"sort_order", "DESC"},
        {"page", "0"},                    {"page_size", "50"},
    };
    return detail::build_url(address, pairs);
}

std::vector<JavaPackage> release_packages(AdoptiumRelease const& release)
{
    auto numbers = data::numeric_runs(release.version_data.semver);
    if (numbers.empty() || numbers.front() != release.version_data.major)
        numbers.insert(numbers.begin(), release.version_data.major);
    std::vector<JavaPackage> packages;
    for (auto const& binary : release.binaries) {
        JavaPackage package;
        package.download_url = binary.package.link;
        package.name = binary.package.name;
        package.java_version = numbers;
        package.vendor = JavaVendor::Kind::Adoptium;
        package.archive = archive_of(binary.package.name);
        package.size = binary.package.size;
        std::optional<data::Checksum> checksum;
        if (binary.package.checksum)
            checksum = data::Checksum{data::ChecksumAlgorithm::Sha256,
                                      korvel_net::download::normalize_digest_text(*binary.package.checksum)};
        packages.push_back(data::checksum_for_package(std::move(package), std::move(checksum)));
    }
    return packages;
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors::adoptium", "list_packages",
                {"major", major ? std::to_string(*major) : std::string("None")});
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (major) {
        low = high = *major;
    } else {
        CO_TRY_ASSIGN(index_url, detail::build_url(context.endpoints.adoptium + "/v3/info/available_releases"));
        CO_TRY_ASSIGN(available, co_await detail::get_as<AdoptiumAvailableReleases>(context.http, index_url));
        auto const& releases = available.available_releases;
        if (releases.empty()) {
            low = high = 8;
        } else {
            low = *std::ranges::min_element(releases);
            high = *std::ranges::max_element(releases);
        }
    }
    CO_TRY_ASSIGN(url, assets_url(context.endpoints.adoptium, low, high, context.platform));
    CO_TRY_ASSIGN(releases, co_await detail::get_as<std::vector<AdoptiumRelease>>(context.http, url));
    std::vector<JavaPackage> packages;
    for (auto const& release : releases) {
        auto more = release_packages(release);
        std::ranges::move(more, std::back_inserter(packages));
    }
    KORVEL_DEBUG("korvel_java::vendors::adoptium", "listed Adoptium packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

} // namespace korvel_java::vendors::adoptium
