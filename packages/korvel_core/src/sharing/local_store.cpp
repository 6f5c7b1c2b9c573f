#include "korvel_core/sharing/local_store.hpp"

#include <vellaio/file/copy.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/read.hpp>

namespace korvel_core::sharing {

namespace file = vellaio::file;

Task<SharingResult<LocalRecord>> LocalShareStore::read_record(ShareCode const& code) const
{
    auto const path = m_root / (code.stored() + ".json");
    CO_TRY_ASSIGN(exists, co_await file::try_exists(path));
    if (!exists)
        co_return std::unexpected(SharingError(SharingError::NotFound{code.stored()}));
    CO_TRY_ASSIGN(text, co_await file::read_to_string(path));
    auto record = read_local_record(text);
    if (!record)
        co_return std::unexpected(SharingError(SharingError::Json{record.error().display()}));
    co_return std::move(*record);
}

Task<SharingResult<ShareInfo>> LocalShareStore::record(ShareCode code)
{
    CO_TRY_ASSIGN(record, co_await read_record(code));
    co_return ShareInfo::from_local(std::move(record));
}

Task<SharingResult<ShareInfo>> LocalShareStore::download(ShareCode code, Path destination)
{
    CO_TRY_ASSIGN(record, co_await read_record(code));
    auto const payload = m_root / (code.stored() + ".mrpack");
    CO_TRY_ASSIGN(exists, co_await file::try_exists(payload));
    if (!exists)
        co_return std::unexpected(SharingError(SharingError::Gone{code.stored()}));
    if (destination.has_parent_path())
        CO_TRY(co_await file::create_dir_all(destination.parent_path()));
    CO_TRY(co_await file::copy(payload, destination));
    co_return ShareInfo::from_local(std::move(record));
}

} // namespace korvel_core::sharing
