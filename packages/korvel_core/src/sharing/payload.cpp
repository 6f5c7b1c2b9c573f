#include "korvel_core/sharing/payload.hpp"

#include "korvel_core/sharing/error.hpp"

#include <korvel_common/result.hpp>
#include <korvel_net/download/checksum.hpp>
#include <vellaio/archive/entry_reads.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/hash/digest.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_core::sharing {

korvel_common::Task<CoreResult<std::optional<ClusterShare>>> inspect_payload(std::filesystem::path path, ShareMeta meta)
{
    // The cheap size check comes first, so a file of the wrong size is never hashed.
    auto metadata = co_await vellaio::file::stat(path);
    if (!metadata)
        co_return std::unexpected(CoreError(std::move(metadata).error()));
    if (metadata->size != meta.size)
        co_return std::unexpected(
            to_core_error(SharingError::corrupt(fmt::format("expected {} bytes but got {}", meta.size, metadata->size))));

    auto digest = co_await vellaio::hash::sha512_file(path);
    if (!digest)
        co_return std::unexpected(CoreError(std::move(digest).error()));
    using korvel_net::download::normalize_digest_text;
    if (normalize_digest_text(*digest) != normalize_digest_text(meta.sha512))
        co_return std::unexpected(to_core_error(SharingError::corrupt("the download does not match its checksum")));

    auto names = co_await vellaio::archive::zip_entry_names(path);
    if (!names)
        co_return std::unexpected(to_core_error(SharingError::corrupt(names.error().display())));
    if (std::find(names->begin(), names->end(), MODPACK_INDEX_ENTRY) == names->end())
        co_return std::unexpected(to_core_error(SharingError::corrupt("it is not a modpack file")));

    co_return co_await read_cluster_share(std::move(path));
}

} // namespace korvel_core::sharing
