#pragma once

// The makers' cluster migration rules, as pure decisions: which rules take
// part, which form cycles, and what one rule's checks decide. The start-up
// pass gathers the facts (database rows, running games, loader metadata) in the
// order that `decide` asks for them, so nothing is looked up that an earlier
// check makes unnecessary.

#include <quorvane/api/modded/game_loader.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace korvel_mc::migrate {

using quorvane::api::modded::GameLoader;

struct RemoteMigration {
    std::string id;
    std::string from_version;
    std::string from_loader;
    std::string to_version;
    std::optional<std::string> to_loader; // none: the source's loader
    bool allow_without_bundles = false;
};

struct GamePair {
    std::string version;
    GameLoader loader;
    bool operator==(GamePair const&) const = default;
};

struct ResolvedRule {
    RemoteMigration rule;
    GamePair source;
    GamePair target;
};

// The rules whose loader names resolve and whose both pairs are supported, in document order.
std::vector<ResolvedRule> select_rules(std::span<RemoteMigration const> rules);
// The ids of rules whose source can be reached again from their target.
std::set<std::string> cycle_ids(std::span<ResolvedRule const> rules);

// A fact the decision needs next.
enum class Fact { IsApplied, SourceCluster, TargetDismissed, TargetExists, SourceRunning, LoaderSupport, TargetHasBundles };

struct SourceCluster {
    std::int64_t id = 0;
    std::int64_t kind = 0; // 0: the launcher's own kind
};

// What is known so far about one rule; `decide` asks for the missing pieces one at a time.
struct RuleFacts {
    std::optional<bool> is_applied;
    std::optional<std::optional<SourceCluster>> source_cluster;
    std::optional<bool> target_dismissed;
    std::optional<bool> target_exists;
    std::optional<bool> source_running;
    std::optional<std::variant<bool, std::string>> loader_support; // answer, or the error's text
    std::optional<bool> target_has_bundles;
};

enum class Outcome {
    Cycle,          // warn "migration rule is part of a cycle; skipping"; pending
    AlreadyApplied, // skipped silently
    NoOp,           // warn "migration is a no-op; retiring rule"; record
    NoSource,       // record without a log line
    Dismissed,      // info "target version was dismissed; skipping migration"; pending
    TargetExists,   // warn "target cluster already exists; skipping migration"; pending
    Running,        // info "cluster is running; deferring migration"; pending
    LoaderUnreadable, // warn "could not read the target loader versions; retrying next launch"; pending
    NoBuild,        // warn "target loader has no build for this version; skipping migration"; pending
    NoBundles,      // warn "target has no bundles; skipping migration"; pending
    Migrate,        // migrate the cluster; record when it moved
};

using Decision = std::variant<Fact, Outcome>;

Decision decide(ResolvedRule const& rule, bool in_cycle, RuleFacts const& facts);

// The log message of an outcome, empty for those that log nothing.
std::string_view outcome_message(Outcome outcome);

} // namespace korvel_mc::migrate
