#include "korvel_java/vendors/corretto.hpp"

#include "vendors/request.hpp"

#include <korvel_common/log.hpp>
#include <korvel_net/error/net_error.hpp>
#include <korvel_net/service/typed.hpp>

#include <fmt/format.h>

namespace korvel_java::vendors::corretto {

using korvel_common::log::Level;

namespace {

// One optional "+", then only digits, at least one, no more than 32 bits.
std::optional<std::uint32_t> read_major_key(std::string_view key)
{
    if (key.starts_with('+'))
        key.remove_prefix(1);
    if (key.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

nlohmann::ordered_json const* member(nlohmann::ordered_json const& object, std::string const& key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::string package_name(std::uint32_t major, VendorPlatform const& platform)
{
    return fmt::format("amazon-corretto-{}-{}-{}-jdk.{}", major, platform.corretto_arch, platform.corretto_os,
                       platform.archive_extension);
}

std::string latest_link(std::string const& downloads_host, std::uint32_t major, std::string const& extension,
                        VendorPlatform const& platform)
{
    return fmt::format("{}/downloads/latest/amazon-corretto-{}-{}-{}-jdk.{}", downloads_host, major,
                       platform.corretto_arch, platform.corretto_os, extension);
}

std::vector<JavaPackage> packages_from_index(nlohmann::ordered_json const& index, std::optional<std::uint32_t> major,
                                             VendorContext const& context)
{
    std::vector<JavaPackage> packages;
    auto const* os = member(index, context.platform.corretto_os);
    auto const* arch = os ? member(*os, context.platform.corretto_arch) : nullptr;
    auto const* jdk = arch ? member(*arch, "jdk") : nullptr;
    if (jdk == nullptr || !jdk->is_object())
        return packages;
    std::string const& extension = context.platform.archive_extension;
    for (auto const& [key, value] : jdk->items()) {
        auto const number = read_major_key(key);
        if (!number || (major && *major != *number))
            continue;
        auto const* archive = member(value, extension);
        if (archive == nullptr || !archive->is_object())
            continue;
        JavaPackage package;
        auto const* resource = member(*archive, "resource");
        package.download_url = resource && resource->is_string()
                                   ? context.endpoints.corretto_downloads + resource->get<std::string>()
                                   : latest_link(context.endpoints.corretto_downloads, *number, extension, context.platform);
        package.name = package_name(*number, context.platform);
        package.java_version = {*number};
        package.vendor = JavaVendor::Kind::Corretto;
        package.archive = context.platform.archive;
        std::optional<data::Checksum> checksum;
        auto const* digest = member(*archive, "checksum_sha256");
        if (digest && digest->is_string())
            checksum = data::Checksum{data::ChecksumAlgorithm::Sha256, data::normalize_digest(digest->get<std::string>())};
        packages.push_back(data::checksum_for_package(std::move(package), std::move(checksum)));
    }
    sort_newest_first(packages);
    return packages;
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, "korvel_java::vendors::corretto", "list_packages",
                {"major", major ? std::to_string(*major) : std::string("None")});
    CO_TRY_ASSIGN(url, detail::build_url(context.endpoints.corretto_index +
                                         "/corretto-downloads/latest_links/indexmap_with_checksum.json"));
    korvel_net::http::Request request("GET", std::string(url.buffer()));
    auto answer = co_await korvel_net::service::send_for_answer(context.http, std::move(request));
    if (!answer)
        co_return std::unexpected(JavaError(std::move(answer).error()));
    if (answer->status < 200 || answer->status > 299)
        co_return std::unexpected(
            JavaError(korvel_net::NetError::http_status(answer->status, answer->url, answer->body)));
    // The index is read as a generic document whose objects keep their key
    // order: majors of equal rank keep the order the index gives them.
    nlohmann::ordered_json index;
    try {
        index = nlohmann::ordered_json::parse(answer->body.begin(), answer->body.end());
    } catch (nlohmann::json::exception const& error) {
        co_return std::unexpected(JavaError(korvel_net::NetError::deserialize(
            error.what(), "JSON value", answer->url, answer->status, answer->body)));
    }
    auto const* os = member(index, context.platform.corretto_os);
    auto const* arch = os ? member(*os, context.platform.corretto_arch) : nullptr;
    auto const* jdk = arch ? member(*arch, "jdk") : nullptr;
    if (jdk == nullptr || !jdk->is_object())
        co_return std::vector<JavaPackage>{};
    auto packages = packages_from_index(index, major, context);
    KORVEL_DEBUG("korvel_java::vendors::corretto", "listed Corretto packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

} // namespace korvel_java::vendors::corretto
