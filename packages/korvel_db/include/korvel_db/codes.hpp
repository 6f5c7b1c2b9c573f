#pragma once

// The integer codes stored in the database for closed sets of values.
// Reading a code outside its table yields none; the reader decides what that means.

#include <korvel_common/supported_game.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel_db {

// The loader of a cluster is the launcher's one loader type; its values are the stored codes.
using korvel_common::GameLoader;
using korvel_common::game_loader_from_code;

enum class ClusterStage : std::uint8_t { NotReady = 0, Downloading = 1, Repairing = 2, Ready = 3 };
enum class ClusterKind : std::uint8_t { Korvel = 0, Vanilla = 1, Modded = 2 };
enum class ContentType : std::uint8_t { Mod = 0, ResourcePack = 1, Shader = 2, DataPack = 3, World = 4, Modpack = 5 };
enum class SeenStatus : std::uint8_t { New = 0, Updated = 1, Seen = 2 };

std::optional<ClusterStage> cluster_stage_from_code(std::int64_t code);
std::optional<ClusterKind> cluster_kind_from_code(std::int64_t code);
std::optional<ContentType> content_type_from_code(std::int64_t code);

// The kind's text in the launcher's JSON files ("kor_vel", "vanilla", "modded").
std::string_view cluster_kind_text(ClusterKind kind);

constexpr std::int64_t code(auto value) { return static_cast<std::int64_t>(value); }

} // namespace korvel_db
