#pragma once

// The game install's file fetcher bound to the HTTP service's verified
// downloader: progress goes to the file's item, downloader errors travel whole
// inside the request error.

#include "korvel_mc/install/file_download.hpp"

#include <korvel_net/download/progress.hpp>
#include <korvel_net/service/http_service.hpp>

#include <memory>

namespace korvel_mc::download {

class NetFileFetcher final : public GameFileFetcher {
public:
    NetFileFetcher(korvel_net::service::HttpService service, korvel_net::download::Events events = nullptr)
        : m_service(std::move(service)), m_events(std::move(events))
    {}

    Task<std::expected<void, RequestError>> download_to_path(FileRequest request) override;
    Task<std::expected<Bytes, RequestError>> fetch_verified(
        std::string url, std::string sha1, std::shared_ptr<korvel_events::progress::ProgressHandle> progress) override;

private:
    korvel_net::service::HttpService m_service;
    korvel_net::download::Events m_events;
};

} // namespace korvel_mc::download
