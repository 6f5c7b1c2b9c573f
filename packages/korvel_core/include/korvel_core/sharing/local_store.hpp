#pragma once

// LocalShareStore: shares kept as plain files in one folder (the value of
// KORVEL_SHARE_DIR): per share, `<code>.json` holding its LocalRecord and
// `<code>.mrpack` holding its payload. It takes no lock and keeps nothing in
// memory beyond the folder's path.

#include "korvel_core/sharing/store.hpp"

namespace korvel_core::sharing {

class LocalShareStore final : public ShareStore {
public:
    explicit LocalShareStore(Path root) : m_root(std::move(root)) {}

    Path const& root() const { return m_root; }

    std::string name() const override { return "local"; }
    // NotFound without a record file, Json for an unreadable one, Io for a
    // file operation that fails. Viewer role, no listing, no expiry.
    Task<SharingResult<ShareInfo>> record(ShareCode code) override;
    // As record; Gone when the record is there but the payload is not.
    Task<SharingResult<ShareInfo>> download(ShareCode code, Path destination) override;

private:
    Task<SharingResult<LocalRecord>> read_record(ShareCode const& code) const;

    Path m_root;
};

} // namespace korvel_core::sharing
