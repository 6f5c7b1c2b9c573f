#include "vellaio/archive/mojang_runtimes.hpp"

#include <korvel_common/log.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vellaio::archive {

namespace {

std::optional<std::uint32_t> leading_major(std::string_view version)
{
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < version.size() && std::isdigit(static_cast<unsigned char>(version[digits]))) {
        value = value * 10 + static_cast<std::uint64_t>(version[digits] - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool is_sha1_hex(std::string_view text)
{
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

MojangRuntimeSelection select_mojang_runtimes(std::map<std::string, std::vector<IndexEntry>> const& components,
                                              std::optional<std::uint32_t> requested_major)
{
    MojangRuntimeSelection selection;
    for (auto const& [name, entries] : components) {
        if (!(name.starts_with("java-runtime-") || name == "jre-legacy") || name.ends_with("-snapshot"))
            continue;
        if (entries.empty())
            continue;
        IndexEntry const& entry = entries.front();
        auto const major = leading_major(entry.version_name);
        if (!major || (requested_major && *requested_major != *major))
            continue;
        std::string const id = fmt::format("mojang-{}-{}", name, entry.version_name);
        if (!is_sha1_hex(entry.manifest_sha1)) {
            std::string reason = fmt::format("vendor published a malformed checksum for {}; refusing to install it unverified", id);
            KORVEL_WARN("korvel_java::data", reason);
            selection.refused.push_back({id, std::move(reason)});
            continue;
        }
        std::string sha1 = entry.manifest_sha1;
        std::transform(sha1.begin(), sha1.end(), sha1.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        selection.packages.push_back({id, {*major}, entry.manifest_url, std::move(sha1)});
    }
    return selection;
}

} // namespace vellaio::archive
