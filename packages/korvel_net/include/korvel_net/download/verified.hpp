#pragma once

// The verified download: the one way the launcher puts a file from an HTTP
// or HTTPS URL onto disk. Up to three attempts; each writes a scratch file
// beside the destination and moves it onto the destination only once its
// digest (or, without one, its length) has been checked, so the destination
// is never partly written and a failed download leaves it as it was.

#include "korvel_net/download/checksum.hpp"
#include "korvel_net/download/progress.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel_net::download {

inline constexpr std::uint32_t MAX_ATTEMPTS = 3;
// The pause after failed attempt n is n times this.
inline constexpr std::chrono::milliseconds RETRY_PAUSE{300};
// A single stream that reaches this point after its start without having
// kept above the speed floor fails as timed out; one above it gets another
// period (so a slow but live transfer of a large file can finish).
inline constexpr std::chrono::seconds BODY_DEADLINE{600};
// Answers from this length on, with a digest and byte ranges, go multi-part.
inline constexpr std::uint64_t MULTI_PART_MIN_LENGTH = 1'048'576;

struct DownloadRequest {
    std::string url;
    vellaio::Path dest;
    // Absent: no digest is computed or compared.
    std::optional<Checksum> expected;
    // 0: no expected size.
    std::uint64_t expected_size = 0;
    // Absent: nothing is reported and no stage is set.
    std::optional<DownloadProgress> progress;
};

// The failures a download tries again: transient network trouble, damaged or
// short transfers, and an answer with a status outside 2xx (which the service
// has already repeated where the status asks for it). The variant alone decides.
bool is_retried_download_failure(NetError const& error);

// Creates the destination's folder, then makes up to three attempts,
// retrying the failures above after pauses of 300 and 600 ms on the
// service's clock. The third attempt is always a
// single stream. The result is the error of the folder step or of the last
// attempt. An existing destination is never looked at: on success it is
// replaced.
korvel_common::Task<NetResult<void>> download_verified(service::HttpService service, Events events,
                                                       DownloadRequest request);

enum class AllowMultiPart : bool { No, Yes };

// One attempt: a GET from byte 0, the status check, then either the
// multi-part transfer or a single stream into a scratch file, the digest or
// length check and the move onto `dest`.
korvel_common::Task<NetResult<void>> download_to_file(service::HttpService service, Events events, std::string url,
                                                      vellaio::Path dest, std::optional<Checksum> const* expected,
                                                      std::uint64_t expected_size, DownloadProgress const* progress,
                                                      AllowMultiPart allow_multi_part);

// Whether a single stream that reached its deadline gets another period: it
// kept above the speed floor (SPEED_FLOOR bytes per SPEED_WINDOW) over the
// period that just ended.
bool extends_body_deadline(std::uint64_t bytes_in_period);

// bytes / 1024 / max(secs, 0.001), truncated; NaN and negatives give 0.
std::uint64_t kib_per_sec(std::uint64_t bytes, double secs);

} // namespace korvel_net::download
