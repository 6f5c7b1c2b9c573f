#include "korvel_mc/install/net_fetcher.hpp"

#include <korvel_net/download/fetch.hpp>
#include <korvel_net/download/progress_bridge.hpp>
#include <korvel_net/download/verified.hpp>

namespace korvel_mc::download {

namespace {

std::optional<korvel_net::download::DownloadProgress> progress_for(
    std::shared_ptr<korvel_events::progress::ProgressHandle> item)
{
    if (!item)
        return std::nullopt;
    korvel_net::download::DownloadProgress progress;
    progress.handle = korvel_net::download::handle_for(std::move(item));
    return progress;
}

RequestError wrap(korvel_net::NetError error)
{
    return RequestError(RequestError::Transport{std::make_shared<korvel_net::NetError const>(std::move(error))});
}

} // namespace

Task<std::expected<void, RequestError>> NetFileFetcher::download_to_path(FileRequest request)
{
    korvel_net::download::DownloadRequest transfer;
    transfer.url = std::move(request.url);
    transfer.dest = std::move(request.dest);
    if (request.sha1)
        transfer.expected = korvel_net::download::Checksum::sha1(*request.sha1);
    transfer.expected_size = request.expected_size;
    transfer.progress = progress_for(std::move(request.progress));
    auto outcome = co_await korvel_net::download::download_verified(m_service, m_events, std::move(transfer));
    if (!outcome)
        co_return std::unexpected(wrap(std::move(outcome).error()));
    co_return std::expected<void, RequestError>();
}

Task<std::expected<Bytes, RequestError>> NetFileFetcher::fetch_verified(
    std::string url, std::string sha1, std::shared_ptr<korvel_events::progress::ProgressHandle> progress)
{
    auto handle = korvel_net::download::handle_for(std::move(progress));
    auto bytes = co_await korvel_net::download::fetch_verified(m_service, m_events, std::move(url), std::move(sha1),
                                                               std::move(handle));
    if (!bytes)
        co_return std::unexpected(wrap(std::move(bytes).error()));
    co_return std::move(*bytes);
}

} // namespace korvel_mc::download
