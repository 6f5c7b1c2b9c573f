#pragma once

// The shared-cluster file `korvel.cluster.json` inside a share archive, as
// far as receiving a share reads it: the strict reader of its JSON form and
// the archive reader that checks its format number. Fetching a share reads
// it to prove that the payload's description is readable; the import makes
// use of its fields.

#include "korvel_core/error.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_common/supported_game.hpp>
#include <korvel_db/codes.hpp>
#include <korvel_net/json/strict.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_core::sharing {

inline constexpr std::string_view CLUSTER_SHARE_ENTRY = "korvel.cluster.json";
// The highest format number of the shared-cluster file this launcher reads.
inline constexpr std::uint32_t MAX_CLUSTER_SHARE_FORMAT = 1;

struct SharedJava {
    std::uint32_t major = 0;
    std::optional<std::string> vendor;
};

struct SharedModpack {
    // "Modrinth", "CurseForge" or "Local".
    std::string provider;
    std::string project_id;
    std::string version_id;
};

struct SharedBundleChoice {
    std::string name;
    bool accepted = false;
};

struct SharedOverride {
    std::string bundle;
    std::string package_id;
    // Free text ("disabled", "removed"); not checked on reading.
    std::string state;
};

struct SharedDownload {
    std::string path;
    std::string sha1;
    std::uint64_t size = 0;
    std::string url;
};

struct SharedSession {
    // RFC 3339 texts, carried as they are.
    std::string started_at;
    std::string ended_at;
    std::optional<std::int64_t> exit_code;
    std::int64_t ram_allocated_mb = 0;
    std::int64_t mods_enabled = 0;
    std::optional<std::string> java_vendor;
    std::optional<std::string> java_version;
};

struct SharedPlaytime {
    std::uint64_t played_secs = 0;
    std::optional<std::string> last_played;
    std::vector<SharedSession> sessions;
};

struct ClusterShare {
    std::uint32_t format = 0;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    korvel_db::ClusterKind kind = korvel_db::ClusterKind::Korvel;
    std::string mc_version;
    korvel_common::GameLoader mc_loader = korvel_common::GameLoader::Vanilla;
    std::optional<std::string> mc_loader_version;
    bool dedicated_dir = false;
    std::optional<SharedJava> java;
    std::optional<SharedModpack> modpack;
    std::vector<SharedBundleChoice> bundles;
    std::vector<SharedOverride> overrides;
    std::vector<std::string> disabled;
    std::vector<SharedDownload> downloads;
    std::optional<std::string> icon;
    std::vector<std::string> settings;
    std::vector<std::string> left_out_settings;
    std::optional<SharedPlaytime> playtime;

    // The whole text must be one document (white space may follow). Unknown
    // keys are skipped; a known key twice, a missing required key, a value
    // of the wrong type or an unknown enumeration text refuses it. The
    // format number is not judged here.
    static std::expected<ClusterShare, korvel_net::json::DecodeError> from_json(std::string_view text);
};

// The archive's shared-cluster file, or none when the archive has none.
// Fails with CoreError ContentError: StdIo when the file cannot be opened,
// Io for any other archive failure, Json for a document that does not read,
// InvalidData "This instance was exported by a newer Korvel (format {}).
// Update Korvel to import it." for a format above 1.
korvel_common::Task<CoreResult<std::optional<ClusterShare>>> read_cluster_share(std::filesystem::path archive);

} // namespace korvel_core::sharing
