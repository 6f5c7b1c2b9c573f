#pragma once

// ShareStore: where shares live. Two implementations: the makers' share
// service over HTTP (HttpShareStore, "vellastra") and a plain folder named by
// KORVEL_SHARE_DIR (LocalShareStore, "local"). Flows hold a shared handle and
// ask for a new one each time they start (`share_store`).
//
// This build carries the operations a fetch needs: the name, reading a
// share's record and downloading its payload.

#include "korvel_core/sharing/error.hpp"
#include "korvel_core/sharing/records.hpp"
#include "korvel_core/sharing/share_code.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace korvel_core::sharing {

using korvel_common::Task;
using Path = std::filesystem::path;

class ShareStore {
public:
    virtual ~ShareStore() = default;

    // "vellastra" or "local"; the key of the store in the published-share ledger.
    virtual std::string name() const = 0;
    // The share's current description.
    virtual Task<SharingResult<ShareInfo>> record(ShareCode code) = 0;
    // Writes the share's payload to `destination` (creating its folder) and
    // returns the description as the store read it for that download. A
    // failure may leave a partly written file for the caller to remove.
    virtual Task<SharingResult<ShareInfo>> download(ShareCode code, Path destination) = 0;
};

using ShareStoreHandle = std::shared_ptr<ShareStore>;

} // namespace korvel_core::sharing
