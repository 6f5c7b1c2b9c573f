#include "korvel_net/download/game_file.hpp"

#include "korvel_net/download/verified.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

namespace korvel_net::download {

std::string_view category_name(DownloadCategory category)
{
    switch (category) {
    case DownloadCategory::Client: return "Client";
    case DownloadCategory::Metadata: return "Metadata";
    case DownloadCategory::Libraries: return "Libraries";
    case DownloadCategory::Natives: return "Natives";
    case DownloadCategory::Assets: return "Assets";
    case DownloadCategory::Java: return "Java";
    case DownloadCategory::Packages: return "Packages";
    }
    return "Unknown";
}

korvel_common::Task<NetResult<void>> download_to_path(ProgressStarter& progress, service::HttpService service,
                                                      Events events, GameFile file)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_mc::download", "download_to_path",
                {"category", std::string(category_name(file.category))},
                {"expected_size", std::to_string(file.expected_size)},
                {"dest", korvel_common::paths::debug(file.dest)}, {"url", korvel_common::debug_quote(file.url)});
    auto handle = progress.begin(std::move(file.title), file.expected_size, file.category);
    DownloadRequest request;
    request.url = std::move(file.url);
    request.dest = std::move(file.dest);
    if (file.sha1)
        request.expected = Checksum::sha1(*file.sha1);
    request.expected_size = file.expected_size;
    request.progress.emplace();
    request.progress->handle = std::move(handle);
    co_return co_await download_verified(std::move(service), std::move(events), std::move(request));
}

} // namespace korvel_net::download
