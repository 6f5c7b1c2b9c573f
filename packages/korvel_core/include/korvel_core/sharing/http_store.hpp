#pragma once

// HttpShareStore: the makers' share service, under "/v1/korvel/shares" at the
// base address of the cosmetics and social service. Every failure becomes a
// SharingError by the service's status and error code, never a raw HTTP
// error. It keeps no state between operations.

#include "korvel_core/sharing/store.hpp"

#include <korvel_net/http/request.hpp>
#include <korvel_net/service/http_service.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel_core::sharing {

inline constexpr std::string_view SHARES_PATH = "/v1/korvel/shares";
inline constexpr std::string_view CONSENT_DECLINED_TEXT =
    "sharing needs the Terms of Service and Privacy Policy accepted in settings";
inline constexpr std::string_view SIGN_IN_TEXT = "sign in with a Microsoft account to share instances";
inline constexpr std::chrono::seconds SHARE_REQUEST_TIMEOUT{30};
inline constexpr std::chrono::seconds PAYLOAD_DOWNLOAD_TIMEOUT{3600};

// An error answer of the service as the mapping reads it.
struct ServiceAnswer {
    std::uint16_t status = 0;
    // The body's `error` when the body is an ErrorBody, else empty.
    std::string code;
    // The body's `message` when not blank, else the whole body text, trimmed.
    std::string message;
    std::optional<std::chrono::seconds> retry_after;

    static ServiceAnswer read(std::uint16_t status, std::string_view body, korvel_net::http::HeaderMap const& headers);
};

// The SharingError of an error answer: rate_limited, secret_detected and
// limit_reached by code, then by status (the share's code where the
// operation has one, `payload_size` for 413).
SharingError map_service_answer(ServiceAnswer const& answer, std::optional<ShareCode> const& code,
                                std::uint64_t payload_size);

class HttpShareStore final : public ShareStore {
public:
    // `api_base`: the cosmetics and social service's base address, without a trailing "/".
    HttpShareStore(korvel_net::service::HttpService http, std::string api_base)
        : m_http(std::move(http)), m_api_base(std::move(api_base))
    {}

    std::string name() const override { return "vellastra"; }
    // GET of the share's path; a record marked deleted is Gone.
    Task<SharingResult<ShareInfo>> record(ShareCode code) override;
    // The record, then a plain GET of its download address written to
    // `destination` as it arrives, refused past the smaller of the record's
    // size and the share limit.
    Task<SharingResult<ShareInfo>> download(ShareCode code, Path destination) override;

private:
    Task<SharingResult<RemoteRecord>> fetch_record(ShareCode const& code);

    korvel_net::service::HttpService m_http;
    std::string m_api_base;
};

} // namespace korvel_core::sharing
