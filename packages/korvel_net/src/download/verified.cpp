#include "korvel_net/download/verified.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/dir.hpp>

#include <fmt/format.h>

#include <filesystem>

namespace korvel_net::download {

namespace {

using korvel_common::Task;
constexpr std::string_view TARGET = "korvel_net::download";

} // namespace

bool is_retried_download_failure(NetError const& error)
{
    return error.is<NetError::TransportError>() || error.is<NetError::HashMismatch>() ||
           error.is<NetError::IncompleteBody>() || error.is<NetError::HttpStatus>();
}

namespace {

std::string optional_checksum_debug(std::optional<Checksum> const& expected)
{
    return expected ? fmt::format("Some({})", expected->debug()) : std::string("None");
}

} // namespace

Task<NetResult<void>> download_verified(service::HttpService service, Events events, DownloadRequest request)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "download_verified",
                {"dest", korvel_common::paths::debug(request.dest)},
                {"expected", optional_checksum_debug(request.expected)},
                {"expected_size", std::to_string(request.expected_size)},
                {"url", korvel_common::debug_quote(request.url)});

    // The destination's folder; a query that fails counts as "not there".
    if (auto parent = korvel_common::paths::parent(request.dest); parent && !parent->empty()) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(*parent, ignored)) {
            auto created = co_await vellaio::file::create_dir_all(*parent);
            if (!created)
                co_return std::unexpected(NetError(std::move(created).error()));
        }
    }

    if (request.progress)
        request.progress->ensure_task();
    DownloadProgress const* progress = request.progress ? &*request.progress : nullptr;

    for (std::uint32_t attempt = 1;; ++attempt) {
        auto const allow = attempt < MAX_ATTEMPTS ? AllowMultiPart::Yes : AllowMultiPart::No;
        auto result = co_await download_to_file(service, events, request.url, request.dest, &request.expected,
                                                request.expected_size, progress, allow);
        if (result || attempt >= MAX_ATTEMPTS || !is_retried_download_failure(result.error()))
            co_return result;
        KORVEL_WARN(TARGET, fmt::format("download failed, retrying: {}", result.error().display()),
                    {"attempt", std::to_string(attempt)}, {"url", request.url});
        co_await service.clock().sleep(RETRY_PAUSE * attempt);
    }
}

} // namespace korvel_net::download
