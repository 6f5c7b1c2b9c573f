#pragma once

// Digest checks around downloads: whether a file on disk already is the
// expected one, and a small file fetched into memory and accepted only when
// its SHA-1 matches.

#include "korvel_net/download/progress.hpp"
#include "korvel_net/error/net_error.hpp"
#include "korvel_net/http/request.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>
#include <vellaio/error.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace korvel_net::download {

// True when `path` is a regular file (links followed) whose SHA-1 equals
// `expected_sha1` (both normalised). Never fails: a missing file, a folder or
// a file that cannot be read answers false (a read failure logs one DEBUG
// line "could not hash {path}: {error}"). The size is not looked at.
korvel_common::Task<bool> file_matches_hash(vellaio::Path path, std::string expected_sha1);

// GETs `url` through the service and returns the whole body when its SHA-1
// matches `expected_sha1` (normalised). An answer outside 2xx is HttpStatus
// (never hashed); a mismatch is HashMismatch naming the URL and the expected
// text exactly as given. Like a file download it makes up to three attempts,
// retrying the same failures after the same pauses. With a handle, progress
// goes to it, stage 1 is set when a body has ended and the handle is
// finished on a match.
korvel_common::Task<NetResult<http::Bytes>> fetch_verified(service::HttpService service, Events events,
                                                           std::string url, std::string expected_sha1,
                                                           std::shared_ptr<DownloadHandle> progress);

} // namespace korvel_net::download
