#include "korvel_net/download/fetch.hpp"

#include "korvel_net/download/checksum.hpp"
#include "korvel_net/download/progress.hpp"
#include "korvel_net/download/verified.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/hash/digest.hpp>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

namespace korvel_net::download {

namespace {

using korvel_common::Task;
constexpr std::string_view TARGET = "korvel_net::download";

// The largest body fetch_verified holds in memory: far above any file it is
// used for (native archives of a few MiB), low enough that a wrong or hostile
// answer cannot exhaust memory.
constexpr std::uint64_t FETCH_BODY_LIMIT = 256ull * 1024 * 1024;

} // namespace

Task<bool> file_matches_hash(vellaio::Path path, std::string expected_sha1)
{
    auto metadata = co_await vellaio::file::stat(path);
    if (!metadata || !metadata->is_file())
        co_return false;
    auto digest = co_await vellaio::hash::sha1_file(path);
    if (!digest) {
        KORVEL_DEBUG(TARGET, fmt::format("could not hash {}: {}", korvel_common::paths::display(path),
                                         digest.error().display()));
        co_return false;
    }
    co_return normalize_digest_text(*digest) == normalize_digest_text(expected_sha1);
}

namespace {

// One attempt of fetch_verified.
Task<NetResult<http::Bytes>> fetch_once(service::HttpService service, Events events, std::string const& url,
                                        std::string const& expected_sha1, std::shared_ptr<DownloadHandle> const& progress)
{
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        co_return std::unexpected(NetError::url_parse(parsed.error().message()));
    http::Request request("GET", std::string(parsed->buffer()));
    CO_TRY_ASSIGN(response, co_await service::send(service, std::move(request)));
    auto const status = response.status();
    if (status < 200 || status > 299) {
        CO_TRY_ASSIGN(page, co_await response.bytes(FETCH_BODY_LIMIT));
        co_return std::unexpected(NetError::http_status(status, url, page));
    }

    std::optional<response::ProgressTarget> target;
    if (progress) {
        target.emplace();
        target->handle = progress;
    }
    CO_TRY_ASSIGN(body, co_await response::stream(std::move(response), std::move(target), std::move(events)));
    body.now = [svc = service]() { return svc.clock().now(); };
    http::Bytes buffer;
    while (true) {
        CO_TRY_ASSIGN(chunk, co_await body.next());
        if (!chunk)
            break;
        if (buffer.size() + chunk->size() > FETCH_BODY_LIMIT) {
            co_return std::unexpected(NetError(error::ClientError(
                error::ClientError::Kind::BodyTooLarge, url,
                error::TransferFault(0, fmt::format("response body is larger than the limit of {} bytes",
                                                    FETCH_BODY_LIMIT)))));
        }
        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
    }
    if (progress)
        progress->set_stage(STAGE_VERIFY);
    std::string const actual = vellaio::hash::sha1_hex(buffer);
    if (normalize_digest_text(actual) != normalize_digest_text(expected_sha1)) {
        NetError::HashMismatch mismatch{url, expected_sha1, actual};
        co_return std::unexpected(NetError(std::move(mismatch)));
    }
    co_return buffer;
}

} // namespace

Task<NetResult<http::Bytes>> fetch_verified(service::HttpService service, Events events, std::string url,
                                            std::string expected_sha1, std::shared_ptr<DownloadHandle> progress)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "fetch_verified", {"expected_sha1", expected_sha1},
                {"url", url});
    for (std::uint32_t attempt = 1;; ++attempt) {
        auto result = co_await fetch_once(service, events, url, expected_sha1, progress);
        if (result) {
            if (progress)
                progress->finish();
            co_return result;
        }
        if (attempt >= MAX_ATTEMPTS || !is_retried_download_failure(result.error()))
            co_return result;
        KORVEL_WARN(TARGET, fmt::format("download failed, retrying: {}", result.error().display()),
                    {"attempt", std::to_string(attempt)}, {"url", url});
        co_await service.clock().sleep(RETRY_PAUSE * attempt);
    }
}

} // namespace korvel_net::download
