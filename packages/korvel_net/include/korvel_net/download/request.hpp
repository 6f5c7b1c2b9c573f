#pragma once

// The requests a download sends and the tests it makes of their answers.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/request.hpp"
#include "korvel_net/http/response.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_net::download {

// Every download request, ranged or not, is abandoned by the client when it
// has not completed (body included) after this long.
inline constexpr std::chrono::seconds REQUEST_TIME_LIMIT{3600};

// Bytes `start` up to `end`, exclusive.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// A GET for `url` with the request time limit and, given a range, the header
// Range "bytes={start}-{end - 1}". A URL that does not parse gives
// UrlParseError; a header value with a control character other than tab
// gives InvalidHeaderValue.
NetResult<http::Request> build_get_request(std::string_view url, std::optional<ByteRange> range = std::nullopt);

// True when the answer's Accept-Ranges is "bytes" (ASCII case ignored, exact length).
bool accepts_byte_ranges(http::HeaderMap const& headers);

// True when the answer is a 206 whose Content-Range, visible ASCII and tabs
// only, reads "bytes {from}-{last}/{total}" with the unit in lower case; the
// last byte is not compared.
bool range_response_matches(std::uint16_t status, http::HeaderMap const& headers, std::uint64_t from,
                            std::uint64_t total);
inline bool range_response_matches(http::Response const& response, std::uint64_t from, std::uint64_t total)
{
    return range_response_matches(response.status(), response.headers(), from, total);
}

// The status code and its reason phrase: "200 OK", "416 Range Not Satisfiable";
// the bare code for a status without a registered phrase.
std::string status_with_reason(std::uint16_t status);

} // namespace korvel_net::download
