#pragma once

// The package store's artifact fetch: make sure the file at a store path is
// the artifact with the given SHA-1, downloading it only when it is not, and
// report its size as the file system gives it.

#include "korvel_net/download/progress.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace korvel_net::download {

// The two ways the artifact fetch fails; the store's own error carries the
// first as its Request variant and the second as its Io variant. Each shows
// the carried error's text unchanged.
class ArtifactError final : public korvel_common::Error {
public:
    ArtifactError(NetError error) : m_value(std::move(error)) {}
    ArtifactError(vellaio::VellaIOError error) : m_value(std::move(error)) {}

    NetError const* request() const { return std::get_if<NetError>(&m_value); }
    vellaio::VellaIOError const* io() const { return std::get_if<vellaio::VellaIOError>(&m_value); }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    std::variant<NetError, vellaio::VellaIOError> m_value;
};

// When `dest` already has SHA-1 `hash` (any case), returns its size without a
// request. Otherwise downloads it with that SHA-1 and no expected size,
// reporting to `progress` when given, and returns the new file's size.
korvel_common::Task<std::expected<std::uint64_t, ArtifactError>> ensure_artifact_file(
    service::HttpService service, Events events, std::string hash, std::string url, vellaio::Path dest,
    std::shared_ptr<DownloadHandle> progress);

} // namespace korvel_net::download
