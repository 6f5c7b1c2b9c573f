#pragma once

// The records instance sharing reads from the share service and from the
// local folder store: the payload description ShareMeta, the service's
// RemoteRecord with its listing, the local store's LocalRecord, the service's
// ErrorBody, and ShareInfo, what a store reports about one share.
//
// Every reader follows the strict rules of korvel_net::json: unknown keys are
// skipped, a key given twice or a missing required key fails the whole record
// naming the key, a record may come as an array of its values in field order,
// and integers must fit their width exactly.

#include "korvel_core/sharing/share_code.hpp"

#include <korvel_common/supported_game.hpp>
#include <korvel_db/codes.hpp>
#include <korvel_db/time_text.hpp>
#include <korvel_net/json/strict.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_core::sharing {

using UtcTime = korvel_db::time_text::UtcTime;

// The reading user's relation to a share; "owner", "collaborator", "viewer".
enum class ShareRole : std::uint8_t { Owner, Collaborator, Viewer };

// The description of one share payload (a modpack archive).
struct ShareMeta {
    std::uint32_t format = 0;
    std::string name;
    std::string mc_version;
    korvel_common::GameLoader mc_loader = korvel_common::GameLoader::Vanilla;
    korvel_db::ClusterKind kind = korvel_db::ClusterKind::Korvel;
    std::uint64_t size = 0;
    // Read as any text; compared trimmed and without regard to case.
    std::string sha512;
    std::optional<UtcTime> created_at;
};

struct ContentEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string hash;
    std::optional<std::string> source;
};

struct ShareContents {
    std::vector<ContentEntry> files;
    std::vector<ContentEntry> settings;
    std::vector<std::string> bundles;
    bool truncated = false;
};

// A share as the service describes it. Its `id` is always a valid code.
struct RemoteRecord {
    std::optional<ShareCode> id;
    std::uint64_t revision = 0;
    ShareMeta meta;
    std::optional<ShareContents> contents;
    ShareRole role = ShareRole::Viewer;
    std::optional<UtcTime> expires_at;
    bool deleted = false;
    std::optional<std::string> download_url;
};

// What the local folder store keeps per share.
struct LocalRecord {
    ShareMeta meta;
    std::string token_sha1;
    std::uint64_t revision = 1;
};

// The body of an error answer of the service; every field optional.
struct ErrorBody {
    std::string error;
    std::string message;
    std::optional<std::uint64_t> revision;
};

// What `record` and `download` of a share store report about a share.
struct ShareInfo {
    ShareMeta meta;
    std::optional<ShareContents> contents;
    std::uint64_t revision = 0;
    ShareRole role = ShareRole::Viewer;
    std::optional<UtcTime> expires_at;

    static ShareInfo from_remote(RemoteRecord record);
    static ShareInfo from_local(LocalRecord record);
};

// Each reads one whole JSON text (only spaces, tabs and line breaks may
// follow); the error is the reader's message.
std::expected<RemoteRecord, korvel_net::json::DecodeError> read_remote_record(std::string_view text);
std::expected<LocalRecord, korvel_net::json::DecodeError> read_local_record(std::string_view text);
std::expected<ErrorBody, korvel_net::json::DecodeError> read_error_body(std::string_view text);
std::expected<ShareMeta, korvel_net::json::DecodeError> read_share_meta(std::string_view text);

} // namespace korvel_core::sharing
