#include "korvel_mc/manifest/migration_rules.hpp"

#include "korvel_mc/error.hpp"

namespace korvel_mc::migrate {

std::vector<ResolvedRule> select_rules(std::span<RemoteMigration const> rules)
{
    std::vector<ResolvedRule> kept;
    for (auto const& rule : rules) {
        auto from = quorvane::api::modded::game_loader_from_str(rule.from_loader);
        if (!from)
            continue;
        auto to = rule.to_loader ? quorvane::api::modded::game_loader_from_str(*rule.to_loader) : from;
        if (!to)
            continue;
        GamePair source{rule.from_version, *from};
        GamePair target{rule.to_version, *to};
        if (!ensure_supported_game(source.version, source.loader) || !ensure_supported_game(target.version, target.loader))
            continue;
        kept.push_back(ResolvedRule{rule, std::move(source), std::move(target)});
    }
    return kept;
}

std::set<std::string> cycle_ids(std::span<ResolvedRule const> rules)
{
    std::vector<std::pair<GamePair, GamePair>> edges;
    for (auto const& rule : rules) {
        if (!(rule.source == rule.target))
            edges.emplace_back(rule.source, rule.target);
    }
    std::set<std::string> cycles;
    for (auto const& rule : rules) {
        if (rule.source == rule.target)
            continue;
        std::vector<GamePair> stack{rule.target};
        std::vector<GamePair> visited;
        while (!stack.empty()) {
            auto pair = std::move(stack.back());
            stack.pop_back();
            if (pair == rule.source) {
                cycles.insert(rule.rule.id);
                break;
            }
            if (std::ranges::find(visited, pair) != visited.end())
                continue;
            visited.push_back(pair);
            for (auto const& [from, to] : edges) {
                if (from == pair)
                    stack.push_back(to);
            }
        }
    }
    return cycles;
}

Decision decide(ResolvedRule const& rule, bool in_cycle, RuleFacts const& facts)
{
    if (in_cycle)
        return Outcome::Cycle;
    if (!rule.rule.to_loader) {
        if (!facts.is_applied)
            return Fact::IsApplied;
        if (*facts.is_applied)
            return Outcome::AlreadyApplied;
    }
    if (rule.source == rule.target)
        return Outcome::NoOp;
    if (!facts.source_cluster)
        return Fact::SourceCluster;
    if (!*facts.source_cluster)
        return Outcome::NoSource;
    if (!facts.target_dismissed)
        return Fact::TargetDismissed;
    if (*facts.target_dismissed)
        return Outcome::Dismissed;
    if (!facts.target_exists)
        return Fact::TargetExists;
    if (*facts.target_exists)
        return Outcome::TargetExists;
    if (!facts.source_running)
        return Fact::SourceRunning;
    if (*facts.source_running)
        return Outcome::Running;
    if (rule.source.loader != rule.target.loader) {
        if (!facts.loader_support)
            return Fact::LoaderSupport;
        if (std::holds_alternative<std::string>(*facts.loader_support))
            return Outcome::LoaderUnreadable;
        if (!std::get<bool>(*facts.loader_support))
            return Outcome::NoBuild;
    }
    if (!rule.rule.allow_without_bundles && (*facts.source_cluster)->kind == 0) {
        if (!facts.target_has_bundles)
            return Fact::TargetHasBundles;
        if (!*facts.target_has_bundles)
            return Outcome::NoBundles;
    }
    return Outcome::Migrate;
}

std::string_view outcome_message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Cycle:
        return "migration rule is part of a cycle; skipping";
    case Outcome::NoOp:
        return "migration is a no-op; retiring rule";
    case Outcome::Dismissed:
        return "target version was dismissed; skipping migration";
    case Outcome::TargetExists:
        return "target cluster already exists; skipping migration";
    case Outcome::Running:
        return "cluster is running; deferring migration";
    case Outcome::LoaderUnreadable:
        return "could not read the target loader versions; retrying next launch";
    case Outcome::NoBuild:
        return "target loader has no build for this version; skipping migration";
    case Outcome::NoBundles:
        return "target has no bundles; skipping migration";
    case Outcome::Migrate:
        return "migrated cluster";
    case Outcome::AlreadyApplied:
    case Outcome::NoSource:
        break;
    }
    return {};
}

} // namespace korvel_mc::migrate
