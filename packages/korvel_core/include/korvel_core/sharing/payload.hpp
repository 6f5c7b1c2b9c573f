#pragma once

// Checking a received share payload against the description its store gave:
// size, SHA-512 digest, the modpack index entry and a readable shared-cluster
// file. The file itself is left alone; removing a rejected one is the caller's.

#include "korvel_core/error.hpp"
#include "korvel_core/sharing/cluster_share.hpp"
#include "korvel_core/sharing/records.hpp"

#include <korvel_common/runtime.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel_core::sharing {

inline constexpr std::string_view MODPACK_INDEX_ENTRY = "modrinth.index.json";

// In this order, the first failing check ending it (only the meta's `size`
// and `sha512` are read):
// 1. the file's length must equal `size`, else Corrupt "expected {} bytes but got {}";
// 2. its SHA-512 must equal `sha512`, both trimmed and lower-cased, else
//    Corrupt "the download does not match its checksum";
// 3. it must be a ZIP archive (else Corrupt with the archive error's text)
//    with an entry named exactly "modrinth.index.json", else Corrupt
//    "it is not a modpack file";
// 4. its shared-cluster file must read (read_cluster_share's error unchanged).
// Returns what step 4 read: none for an archive without the file. Metadata
// and hashing failures are CoreError IoError.
korvel_common::Task<CoreResult<std::optional<ClusterShare>>> inspect_payload(std::filesystem::path path, ShareMeta meta);

} // namespace korvel_core::sharing
