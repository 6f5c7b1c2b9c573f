#include "korvel_core/sharing/http_store.hpp"

#include "korvel_core/sharing/limits.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/write.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_core::sharing {

namespace file = vellaio::file;
namespace http = korvel_net::http;
using korvel_net::NetError;

namespace {

// An error answer's body is read for its text only; more is not worth holding.
constexpr std::uint64_t ERROR_BODY_LIMIT = 65'536;
// A share record is a few kilobytes even with a long listing; a body past
// this is no record, and is not held in memory to find that out.
constexpr std::uint64_t RECORD_BODY_LIMIT = 16'777'216;

std::string_view as_text(http::Bytes const& bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// Failures that are no answer of the service: the consent gate, or the
// failure's own text.
SharingError map_request_failure(NetError const& error)
{
    if (error.is<NetError::ConsentRequired>())
        return SharingError::unavailable(std::string(CONSENT_DECLINED_TEXT));
    return SharingError::unavailable(error.display());
}

// The status error of the payload download: "Gild+ request failed (HTTP {}): {}".
SharingError download_status_error(std::uint16_t status, std::string_view body)
{
    return SharingError::unavailable(fmt::format("Gild+ request failed (HTTP {}): {}", status, body));
}

// The payload as it arrives, counted against the limit; the writer pulls it.
class LimitedBody {
public:
    LimitedBody(http::Response response, std::uint64_t limit) : m_response(std::move(response)), m_limit(limit) {}

    Task<std::optional<file::StreamItem<SharingError>>> next()
    {
        auto chunk = co_await m_response.chunk();
        if (!chunk)
            co_return file::StreamItem<SharingError>(std::unexpect, SharingError::unavailable(chunk.error().display()));
        if (!*chunk)
            co_return std::nullopt;
        m_received += (*chunk)->size();
        if (m_received > m_limit) {
            m_response.discard();
            co_return file::StreamItem<SharingError>(
                std::unexpect, download_status_error(413, fmt::format("the download is larger than {} bytes", m_limit)));
        }
        auto bytes = std::make_shared<http::Bytes const>(std::move(**chunk));
        co_return file::StreamItem<SharingError>(std::move(bytes));
    }

private:
    http::Response m_response;
    std::uint64_t m_limit;
    std::uint64_t m_received = 0;
};

} // namespace

ServiceAnswer ServiceAnswer::read(std::uint16_t status, std::string_view body, http::HeaderMap const& headers)
{
    ServiceAnswer answer;
    answer.status = status;
    auto const trimmed = std::string(korvel_common::text::trim(body));
    if (auto parsed = read_error_body(body)) {
        answer.code = parsed->error;
        answer.message = korvel_common::text::trim(parsed->message).empty() ? trimmed : parsed->message;
    } else {
        answer.message = trimmed;
    }
    if (auto wait = korvel_net::service::retry_after(headers))
        answer.retry_after = std::chrono::duration_cast<std::chrono::seconds>(*wait);
    return answer;
}

SharingError map_service_answer(ServiceAnswer const& answer, std::optional<ShareCode> const& code,
                                std::uint64_t payload_size)
{
    if (answer.code == "rate_limited") {
        std::uint64_t seconds = 60;
        if (answer.retry_after)
            seconds = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(answer.retry_after->count()));
        return SharingError(SharingError::Busy{seconds});
    }
    if (answer.code == "secret_detected")
        return SharingError(SharingError::SecretFound{answer.message});
    if (answer.code == "limit_reached")
        return SharingError(SharingError::Refused{answer.message});
    switch (answer.status) {
    case 401: return SharingError::unavailable(std::string(SIGN_IN_TEXT));
    case 403:
        if (code)
            return SharingError(SharingError::Forbidden{code->stored()});
        break;
    case 404:
        if (code)
            return SharingError(SharingError::NotFound{code->stored()});
        break;
    case 410:
        if (code)
            return SharingError(SharingError::Gone{code->stored()});
        break;
    case 412:
    case 428:
        if (code)
            return SharingError(SharingError::Outdated{code->stored()});
        break;
    case 413: return SharingError(SharingError::TooLarge{payload_size, MAX_SHARE_SIZE});
    case 422: return SharingError::corrupt(answer.message);
    default: break;
    }
    return SharingError::unavailable(answer.message);
}

Task<SharingResult<RemoteRecord>> HttpShareStore::fetch_record(ShareCode const& code)
{
    // Sent without an account: reading a share needs none.
    http::Request request("GET", fmt::format("{}{}/{}", m_api_base, SHARES_PATH, code.stored()));
    request.headers.set("accept", "application/json");
    request.timeout = SHARE_REQUEST_TIMEOUT;
    auto response = co_await korvel_net::service::send(m_http, std::move(request));
    if (!response)
        co_return std::unexpected(map_request_failure(response.error()));
    std::optional<std::uint64_t> const body_limit = RECORD_BODY_LIMIT;
    auto body = co_await response->bytes(body_limit);
    if (!body)
        co_return std::unexpected(map_request_failure(body.error()));
    auto const status = response->status();
    if (status < 200 || status > 299) {
        auto const answer = ServiceAnswer::read(status, as_text(*body), response->headers());
        co_return std::unexpected(map_service_answer(answer, code, 0));
    }
    auto record = read_remote_record(as_text(*body));
    if (!record)
        co_return std::unexpected(SharingError::unavailable(fmt::format("unexpected response: {}", record.error().display())));
    if (record->deleted)
        co_return std::unexpected(SharingError(SharingError::Gone{code.stored()}));
    co_return std::move(*record);
}

Task<SharingResult<ShareInfo>> HttpShareStore::record(ShareCode code)
{
    CO_TRY_ASSIGN(record, co_await fetch_record(code));
    co_return ShareInfo::from_remote(std::move(record));
}

Task<SharingResult<ShareInfo>> HttpShareStore::download(ShareCode code, Path destination)
{
    CO_TRY_ASSIGN(record, co_await fetch_record(code));
    if (!record.download_url)
        co_return std::unexpected(SharingError::unavailable("the server sent no download link"));
    if (destination.has_parent_path())
        CO_TRY(co_await file::create_dir_all(destination.parent_path()));

    // The payload address is the service's storage, reached without the service token.
    http::Request request("GET", *record.download_url);
    request.timeout = PAYLOAD_DOWNLOAD_TIMEOUT;
    auto response = co_await korvel_net::service::send(m_http, std::move(request));
    if (!response)
        co_return std::unexpected(map_request_failure(response.error()));
    auto const status = response->status();
    if (status < 200 || status > 299) {
        std::optional<std::uint64_t> const excerpt_limit = ERROR_BODY_LIMIT;
        auto body = co_await response->bytes(excerpt_limit);
        std::string text = body ? std::string(as_text(*body)) : std::string();
        co_return std::unexpected(download_status_error(status, text));
    }
    auto const limit = std::min(record.meta.size, MAX_SHARE_SIZE);
    LimitedBody stream(std::move(*response), limit);
    auto written = co_await file::write_stream<SharingError>(destination, limit, std::move(stream));
    if (!written)
        co_return std::unexpected(std::move(written).error());
    co_return ShareInfo::from_remote(std::move(record));
}

} // namespace korvel_core::sharing
