#pragma once

// The sign-in side of HTTP: requests built afresh for every attempt, sent
// with the sign-in retry rule, and answers read whole as text.

#include "korvel_auth/msa/context.hpp"
#include "korvel_auth/msa/error.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_net/http/request.hpp>
#include <korvel_net/http/response.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvel_auth::msa {

using korvel_common::Task;

// Builds the complete request of one attempt.
using RequestBuilder = std::function<korvel_net::NetResult<korvel_net::http::Request>()>;

// Attempts of a sign-in request, and the wait between two of them.
inline constexpr int SEND_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds SEND_RETRY_DELAY{250};

// Sends the request; after a failure to connect or a time-out (judged along
// the error's chain of causes) waits 250 ms and sends a freshly built request
// again, at most 5 attempts in all. A response is returned whatever its status.
Task<korvel_net::NetResult<korvel_net::http::Response>> send_with_retry(MsaContext const& context,
                                                                        RequestBuilder build);

struct Answer {
    std::uint16_t status = 0;
    std::string body;
};

// send_with_retry, then the whole body as text; either failure is RequestError of `step`.
Task<MsaResult<Answer>> exchange(MsaContext const& context, MsaStep step, RequestBuilder build);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, pairs in the given order.
std::string form_encode(FormPairs const& pairs);
// Percent-encoding of a URL query component (RFC 3986 unreserved characters kept).
std::string query_encode(std::string_view text);

// A POST of the form with Accept: application/json.
RequestBuilder form_request(std::string url, FormPairs pairs);
// A request with a JSON body (or none), Accept: application/json and the extra headers.
RequestBuilder json_request(std::string method, std::string url, std::optional<std::string> json_body,
                            std::vector<std::pair<std::string, std::string>> headers);

// Writes a request body as JSON; SerializeError of `step` when a text is not UTF-8.
MsaResult<std::string> write_json(MsaStep step, nlohmann::json const& body);

} // namespace korvel_auth::msa
