#pragma once

// The response cache: a local copy of a remote document in a file of its own,
// revalidated with a conditional GET. Beside the cache file an ETag side file
// (the cache file's name with ".etag" appended) remembers the entity tag of
// the answer that wrote it. A 2xx answer replaces the copy; every other
// outcome (304, a failed or withheld request, an unexpected status) hands
// back the copy on disk, if there is one.

#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/request.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_net::cache {

enum class EtagPolicy : std::uint8_t {
    // Write the side file right after the cache file.
    CommitNow = 0,
    // Leave the side file alone and hand the tag to the caller, which writes
    // it with write_cache_file once it has accepted the document.
    Defer = 1,
};

std::string_view etag_policy_name(EtagPolicy policy);

struct CachedFetch {
    // The fresh body, or the cache file's bytes; none when no fresh body
    // arrived and the cache file cannot be read.
    std::optional<http::Bytes> body;
    // The fresh answer's tag, under Defer only.
    std::optional<std::string> etag;
    // True exactly when `body` is a 2xx body received in this call.
    bool from_network = false;
};

// Fails only with UrlParseError, TransportError (the body of a 2xx answer
// could not be read, or grew past `max_body_bytes` while it arrived) and
// IOError (the fresh body could not be written to the cache file).
korvel_common::Task<NetResult<CachedFetch>> fetch_cached(service::HttpService service, std::string url,
                                                         std::filesystem::path cache_path, EtagPolicy policy,
                                                         std::optional<std::uint64_t> max_body_bytes = std::nullopt);

// The cache file's bytes as a CachedFetch; never fails (a missing file gives no body).
korvel_common::Task<CachedFetch> read_cache_file(std::filesystem::path cache_path);

// Writes the tag into the cache file's side file; a failure is logged and dropped.
korvel_common::Task<void> write_cache_file(std::filesystem::path cache_path, std::string etag);

// The side file of a cache file: ".etag" appended to the last component.
std::filesystem::path etag_path(std::filesystem::path const& cache_path);

} // namespace korvel_net::cache
