#include "korvel_mc/install/file_download.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>

#include <algorithm>

namespace korvel_mc::download {

namespace {

constexpr std::string_view TARGET = "korvel_mc::download";

} // namespace

std::shared_ptr<korvel_events::progress::ProgressHandle> open_item(ProgressTaskRef const& task, std::string label,
                                                                   DownloadCategory category, std::uint64_t total)
{
    total = std::max<std::uint64_t>(total, 1);
    if (!task)
        return korvel_events::progress::ProgressHandle::unsent(std::move(label), total);
    return korvel_events::progress::begin(*task, std::move(label), total, static_cast<std::uint8_t>(category));
}

std::string_view category_debug_name(DownloadCategory category)
{
    switch (category) {
    case DownloadCategory::Client:
        return "Client";
    case DownloadCategory::Metadata:
        return "Metadata";
    case DownloadCategory::Libraries:
        return "Libraries";
    case DownloadCategory::Natives:
        return "Natives";
    case DownloadCategory::Assets:
        return "Assets";
    case DownloadCategory::Java:
        return "Java";
    case DownloadCategory::Packages:
        return "Packages";
    }
    return "Unknown";
}

Task<McResult<void>> download_to_path(GameFileFetcher& fetcher, ProgressTaskRef const& task, std::string label,
                                      DownloadCategory category, std::string url, std::filesystem::path dest,
                                      std::uint64_t expected_size, std::optional<std::string> expected_sha1)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_to_path",
                {"category", std::string(category_debug_name(category))},
                {"expected_size", std::to_string(expected_size)}, {"dest", korvel_common::paths::display(dest)},
                {"url", url});
    auto item = open_item(task, std::move(label), category, expected_size);
    FileRequest request;
    request.url = std::move(url);
    request.dest = std::move(dest);
    if (expected_sha1)
        request.sha1 = korvel_common::text::ascii_lower(*expected_sha1);
    request.expected_size = expected_size;
    request.progress = item;
    auto outcome = co_await fetcher.download_to_path(std::move(request));
    if (!outcome)
        co_return std::unexpected(MinecraftError(std::move(outcome).error()));
    co_return McResult<void>();
}

Task<McResult<Bytes>> fetch_bytes_verified(GameFileFetcher& fetcher, ProgressTaskRef const& task, std::string label,
                                           DownloadCategory category, std::string url, std::uint64_t expected_size,
                                           std::string expected_sha1)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "fetch_bytes_verified",
                {"category", std::string(category_debug_name(category))},
                {"expected_size", std::to_string(expected_size)}, {"expected_sha1", expected_sha1}, {"url", url});
    auto item = open_item(task, std::move(label), category, expected_size);
    auto bytes = co_await fetcher.fetch_verified(std::move(url), std::move(expected_sha1), item);
    if (!bytes)
        co_return std::unexpected(MinecraftError(std::move(bytes).error()));
    co_return std::move(*bytes);
}

} // namespace korvel_mc::download
