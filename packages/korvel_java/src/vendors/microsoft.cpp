#include "korvel_java/vendors/microsoft.hpp"

#include "vendors/request.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>
#include <korvel_net/service/http_service.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_java::vendors::microsoft {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_java::vendors::microsoft";
constexpr std::string_view PREFIX = "microsoft-jdk-";

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
}

std::string append_utf8(std::string out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string decode_utf16(std::string_view body, bool big_endian)
{
    std::string out;
    std::size_t i = 0;
    auto unit_at = [&](std::size_t at) -> char16_t {
        auto const a = static_cast<unsigned char>(body[at]);
        auto const b = static_cast<unsigned char>(body[at + 1]);
        return big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    };
    while (i + 1 < body.size()) {
        char16_t const unit = unit_at(i);
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < body.size()) {
            char16_t const low = unit_at(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                out = append_utf8(std::move(out), 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        out = append_utf8(std::move(out), (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    if (i < body.size())
        out = append_utf8(std::move(out), 0xFFFD);
    return out;
}

std::string decode_latin1(std::string_view body)
{
    std::string out;
    for (unsigned char c : body)
        out = append_utf8(std::move(out), c);
    return out;
}

std::string charset_of(std::string_view content_type)
{
    auto const at = lower_ascii(content_type).find("charset=");
    if (at == std::string::npos)
        return {};
    std::string_view value = content_type.substr(at + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '"'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"'))
        value.remove_suffix(1);
    return lower_ascii(value);
}

} // namespace

std::string decode_text(std::string_view body, std::optional<std::string_view> content_type)
{
    if (body.starts_with("\xEF\xBB\xBF"))
        return korvel_common::paths::to_utf8_lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE"))
        return decode_utf16(body.substr(2), false);
    if (body.starts_with("\xFE\xFF"))
        return decode_utf16(body.substr(2), true);
    std::string const charset = content_type ? charset_of(*content_type) : std::string();
    if (charset == "utf-16le")
        return decode_utf16(body, false);
    if (charset == "utf-16be" || charset == "utf-16")
        return decode_utf16(body, true);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "windows-1252")
        return decode_latin1(body);
    return korvel_common::paths::to_utf8_lossy(body);
}

namespace {

// The byte offset and length of the first Unicode white-space character, or
// npos. Bytes that are not valid UTF-8 count as one-byte characters that are
// never white space.
std::pair<std::size_t, std::size_t> find_white_space(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        auto const length = korvel_common::text::decode_utf8(text, at, c);
        if (length != 0 && korvel_common::text::is_white_space(c))
            return {at, length};
        at += length == 0 ? 1 : length;
    }
    return {std::string_view::npos, 0};
}

} // namespace

std::optional<ChecksumListing> parse_checksum_listing(std::string_view text, std::uint32_t major)
{
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    line = korvel_common::text::trim(line);
    if (line.empty())
        return std::nullopt;
    auto const [space, space_length] = find_white_space(line);
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view const digest = line.substr(0, space);
    std::string_view const file_name = korvel_common::text::trim(line.substr(space + space_length));
    data::Checksum checksum{data::ChecksumAlgorithm::Sha256, std::string(digest)};
    if (!data::is_hex_digest(checksum))
        return std::nullopt;
    if (!file_name.starts_with(PREFIX))
        return std::nullopt;
    std::string_view const rest = file_name.substr(PREFIX.size());
    auto const dash = rest.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    std::vector<std::uint32_t> version;
    std::string_view pieces = rest.substr(0, dash);
    for (;;) {
        auto const dot = pieces.find('.');
        std::string_view const piece = pieces.substr(0, dot);
        if (piece.empty() || piece.size() > 10 || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t const value = std::stoull(std::string(piece));
        if (value > UINT32_MAX)
            return std::nullopt;
        version.push_back(static_cast<std::uint32_t>(value));
        if (dot == std::string_view::npos)
            break;
        pieces.remove_prefix(dot + 1);
    }
    if (version.front() != major) {
        KORVEL_WARN(TARGET, "Microsoft's major link resolved to a different major; skipping it",
                    {"major", std::to_string(major)}, {"filename", std::string(file_name)});
        return std::nullopt;
    }
    checksum.hex = lower_ascii(checksum.hex);
    return ChecksumListing{std::string(file_name), std::move(version), std::move(checksum)};
}

std::string checksum_link(std::string const& host, std::uint32_t major, std::string_view arch,
                          VendorPlatform const& platform)
{
    return fmt::format("{}/download-jdk/microsoft-jdk-{}-{}-{}.{}.sha256sum.txt", host, major, platform.microsoft_os,
                       arch, platform.archive_extension);
}

Task<JavaResult<std::optional<JavaPackage>>> resolve_package(VendorContext context, std::uint32_t major,
                                                             std::string arch)
{
    KORVEL_SPAN(Level::Debug, TARGET, "resolve_package", {"major", std::to_string(major)}, {"arch", arch});
    CO_TRY_ASSIGN(url, detail::build_url(checksum_link(context.endpoints.microsoft, major, arch, context.platform)));
    korvel_net::http::Request request("GET", std::string(url.buffer()));
    auto response = co_await korvel_net::service::send(context.http, std::move(request));
    if (!response)
        co_return std::unexpected(JavaError(std::move(response).error()));
    // The body is read before the status is looked at.
    auto body = co_await response->bytes();
    if (!body)
        co_return std::unexpected(JavaError(std::move(body).error()));
    std::string_view const raw(reinterpret_cast<char const*>(body->data()), body->size());
    std::string const text = decode_text(raw, response->headers().get("content-type"));
    auto const status = response->status();
    if (status < 200 || status > 299) {
        KORVEL_DEBUG(TARGET, "Microsoft checksum file is unavailable; skipping the major",
                     {"major", std::to_string(major)}, {"status", std::to_string(status)});
        co_return std::optional<JavaPackage>();
    }
    auto listing = parse_checksum_listing(text, major);
    if (!listing) {
        KORVEL_DEBUG(TARGET, "Microsoft published no build under this link; skipping the major",
                     {"major", std::to_string(major)});
        co_return std::optional<JavaPackage>();
    }
    JavaPackage package;
    package.download_url = context.endpoints.microsoft + "/download-jdk/" + listing->file_name;
    package.name = listing->file_name;
    package.java_version = std::move(listing->version);
    package.vendor = JavaVendor::Kind::Microsoft;
    package.archive = context.platform.archive;
    co_return data::checksum_for_package(std::move(package), std::move(listing->checksum));
}

Task<JavaResult<std::vector<JavaPackage>>> list_packages(std::optional<std::uint32_t> major, VendorContext context)
{
    KORVEL_SPAN(Level::Debug, TARGET, "list_packages", {"major", major ? std::to_string(*major) : std::string("None")});
    std::vector<std::uint32_t> chosen;
    for (auto const probed : PROBED_MAJORS) {
        if (!major || *major == probed)
            chosen.push_back(probed);
    }
    std::vector<JavaPackage> packages;
    if (!chosen.empty()) {
        // The table never holds more majors than requests may run at once, so
        // every chosen major is asked at the same time.
        static_assert(PROBED_MAJORS.size() <= REQUESTS_IN_FLIGHT);
        std::vector<Task<JavaResult<std::optional<JavaPackage>>>> requests;
        for (auto const probed : chosen)
            requests.push_back(resolve_package(context, probed, context.platform.microsoft_arch));
        auto [order, exceptions, outcomes] = co_await korvel_common::join_all(std::move(requests));
        // The first failure in the order the requests finished decides.
        for (auto const index : order) {
            if (exceptions[index])
                co_return std::unexpected(JavaError(korvel_net::NetError(korvel_net::NetError::SerializeError{
                    "a Microsoft checksum request ended unexpectedly"})));
            if (!outcomes[index])
                co_return std::unexpected(std::move(outcomes[index]).error());
        }
        for (auto& outcome : outcomes) {
            if (*outcome)
                packages.push_back(std::move(**outcome));
        }
        sort_newest_first(packages);
    }
    KORVEL_DEBUG(TARGET, "listed Microsoft packages", {"count", std::to_string(packages.size())});
    co_return packages;
}

} // namespace korvel_java::vendors::microsoft
