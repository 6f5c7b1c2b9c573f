#include "korvel_net/download/artifact.hpp"

#include "korvel_net/download/fetch.hpp"
#include "korvel_net/download/verified.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/metadata.hpp>

#include <fmt/format.h>

namespace korvel_net::download {

namespace {

constexpr std::string_view TARGET = "korvel_content::packages::store::download";

// The size of the file at `path`, a failure naming the path.
korvel_common::Task<std::expected<std::uint64_t, ArtifactError>> size_of(vellaio::Path const& path)
{
    auto metadata = co_await vellaio::file::stat(path);
    if (!metadata) {
        auto const& error = metadata.error();
        if (error.as<vellaio::VellaIOError::IOError>() != nullptr && error.io_error() != nullptr)
            co_return std::unexpected(ArtifactError(vellaio::VellaIOError::path_io(*error.io_error(), path)));
        co_return std::unexpected(ArtifactError(std::move(metadata).error()));
    }
    co_return metadata->size;
}

} // namespace

std::string ArtifactError::display() const
{
    return std::visit([](auto const& error) { return error.display(); }, m_value);
}

std::string ArtifactError::debug() const
{
    if (auto const* net = request())
        return fmt::format("Request({})", net->debug());
    return fmt::format("Io({})", io()->debug());
}

korvel_common::Error const* ArtifactError::cause() const
{
    return std::visit([](auto const& error) -> korvel_common::Error const* { return &error; }, m_value);
}

korvel_common::Task<std::expected<std::uint64_t, ArtifactError>> ensure_artifact_file(
    service::HttpService service, Events events, std::string hash, std::string url, vellaio::Path dest,
    std::shared_ptr<DownloadHandle> progress)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "ensure_artifact_file", {"hash", hash}, {"url", url},
                {"dest", korvel_common::paths::debug(dest)});
    bool const present = co_await file_matches_hash(dest, hash);
    if (present)
        co_return co_await size_of(dest);

    KORVEL_DEBUG(TARGET, "downloading artifact file");
    DownloadRequest request;
    request.url = std::move(url);
    request.dest = dest;
    request.expected = Checksum::sha1(hash);
    request.expected_size = 0;
    if (progress) {
        request.progress.emplace();
        request.progress->handle = std::move(progress);
    }
    auto downloaded = co_await download_verified(std::move(service), std::move(events), std::move(request));
    if (!downloaded)
        co_return std::unexpected(ArtifactError(std::move(downloaded).error()));
    co_return co_await size_of(dest);
}

} // namespace korvel_net::download
