#pragma once

// The seam between the metadata code and the HTTP service. The launcher binds
// it to the HTTP service of the core state (its endpoint set, consent gate,
// retries and concurrency limit); tests bind it to a scripted fake. The
// metadata code adds no retries, time-outs or headers of its own.

#include "korvel_mc/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvel_mc::http {

using korvel_common::Task;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The outside addresses this package reaches, read once at the start of each
// fetch from the HTTP service's current endpoint set.
struct Endpoints {
    // The makers' metadata mirror (the API base URL), used exactly as given.
    std::string api_base;
    // The game's version-manifest endpoint, the fallback for the version manifest.
    std::string version_manifest_fallback = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
    std::string session_server_host = "sessionserver.mojang.com";
    std::string game_services_host = "api.minecraftservices.com";
    // Plain-HTTP texture addresses on this host are rewritten to HTTPS.
    std::string texture_host = "textures.minecraft.net";
};

struct Response {
    std::uint16_t status = 0;
    std::string url; // the final URL after redirects
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Endpoints endpoints() const = 0;
    // One GET carrying the given headers; the final response whatever its
    // status, or the HTTP service's error (withheld request, transport failure).
    virtual Task<std::expected<Response, RequestError>> get(std::string url, Headers headers) = 0;
};

// Checks that a URL text is absolute and has a host; the error is the parser's kind.
std::expected<void, std::string> check_url(std::string_view text);

// Sends a GET and hands back a 2xx response; any other status becomes
// HttpStatus with the body excerpt. A header value holding a byte below 32
// other than tab, or 127, fails with InvalidHeaderValue before anything is sent.
Task<std::expected<Response, RequestError>> get_ok(HttpClient& client, std::string url, Headers headers);

// Decodes a 2xx response as a document; a body that does not decode becomes
// DeserializeError naming the expected type.
template<typename T, typename Decode>
std::expected<T, RequestError> decode_response(Response const& response, std::string_view type_name, Decode&& decode)
{
    auto decoded = decode(response.body);
    if (!decoded) {
        return std::unexpected(RequestError(RequestError::DeserializeError{
            std::move(decoded).error(), std::string(type_name), response.url, response.status,
            body_excerpt(response.body)}));
    }
    return std::move(*decoded);
}

} // namespace korvel_mc::http
