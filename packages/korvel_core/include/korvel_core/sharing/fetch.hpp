#pragma once

// Fetching a share: what a user pasted (a code or a share link) becomes a
// verified payload `<code>.mrpack` in a folder, with the store's description
// of it. A file under that final name is always complete and verified: the
// payload is downloaded under a scratch name, checked, and only then renamed.

#include "korvel_core/error.hpp"
#include "korvel_core/folders.hpp"
#include "korvel_core/sharing/cluster_share.hpp"
#include "korvel_core/sharing/records.hpp"
#include "korvel_core/sharing/share_code.hpp"
#include "korvel_core/sharing/store.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_net/service/http_service.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace korvel_core::sharing {

struct FetchedShare {
    // `<dir>/<stored code>.mrpack`.
    Path path;
    // The description returned with the download (with its revision).
    ShareInfo info;
    // The payload's shared-cluster file; none when the archive carries none.
    std::optional<ClusterShare> cluster;
};

// The environment variable naming the local folder store.
inline constexpr char const* SHARE_DIR_VARIABLE = "KORVEL_SHARE_DIR";

// The store a flow uses: a LocalShareStore over KORVEL_SHARE_DIR when it is
// set and not empty, else the share service at `api_base`.
ShareStoreHandle share_store(korvel_net::service::HttpService http, std::string api_base);

// `<data root>/shares/incoming`. It does not move with KORVEL_SHARE_DIR.
Path incoming_dir(CoreFolders const& folders);

// Inside the span `fetch_share_into` (info; `input`, `dir`): reads the code,
// asks the store for the share's record, checks the limits, creates `dir`,
// downloads into the scratch path of `<dir>/<code>.mrpack`, checks the limits
// of what was downloaded, inspects the file, and renames it to its final
// name, replacing an earlier fetch. A failure after the download started
// removes the scratch file; failures before it leave nothing of the share.
// Errors: SharingError (the code, the store, the limits, the inspection's
// Corrupt), IoError (creating `dir`, the rename, reading the file),
// ContentError (the shared-cluster file).
korvel_common::Task<CoreResult<FetchedShare>> fetch_share_into(ShareStoreHandle store, std::string input, Path dir,
                                                               ShareLinks links = ShareLinks::built_in());

// fetch_share_into with the installed core state's store and incoming folder,
// inside the span `fetch_share` (info; `input`). NotInitialized before the
// core state exists or when it has no HTTP service.
korvel_common::Task<CoreResult<FetchedShare>> fetch_share(std::string input);

} // namespace korvel_core::sharing
