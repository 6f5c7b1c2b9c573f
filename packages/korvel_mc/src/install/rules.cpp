#include "korvel_mc/install/rules.hpp"

namespace korvel_mc::install {

using quorvane::api::minecraft::FeatureRule;
using quorvane::api::minecraft::OsRule;
using quorvane::api::minecraft::RuleAction;

namespace {

enum class Verdict { Allow, Deny, None };

bool os_matches(OsRule const& os, std::string_view java_arch, bool minecraft_updated, Platform platform)
{
    // The launcher runs 64-bit only: a rule for 32-bit x86 or arm never matches.
    bool arch_ok = !os.arch || (*os.arch != "x86" && *os.arch != "arm");
    bool name_ok = !os.name
                || (minecraft_updated ? is_platform_family(*os.name, platform)
                                      : *os.name == current_os(java_arch, platform));
    return arch_ok && name_ok;
}

bool features_match(FeatureRule const& rule, LauncherFeatures const& ours)
{
    auto one = [](std::optional<bool> const& wanted, bool actual) { return wanted && *wanted == actual; };
    return one(rule.is_demo_user, ours.is_demo_user) || one(rule.has_custom_resolution, ours.has_custom_resolution)
        || one(rule.has_quick_plays_support, ours.has_quick_plays_support)
        || one(rule.is_quick_play_singleplayer, ours.is_quick_play_singleplayer)
        || one(rule.is_quick_play_multiplayer, ours.is_quick_play_multiplayer)
        || one(rule.is_quick_play_realms, ours.is_quick_play_realms);
}

} // namespace

bool rules_apply(std::span<Rule const> rules, std::string_view java_arch, bool minecraft_updated, Platform platform,
                 LauncherFeatures const& features)
{
    bool any_allow_action = false;
    bool allowed = false;
    for (auto const& rule : rules) {
        any_allow_action |= rule.action == RuleAction::Allow;
        Verdict verdict;
        if (!rule.os && !rule.features) {
            verdict = Verdict::Allow;
        } else {
            bool matches = rule.os ? os_matches(*rule.os, java_arch, minecraft_updated, platform)
                                   : features_match(*rule.features, features);
            if (rule.action == RuleAction::Allow)
                verdict = matches ? Verdict::Allow : Verdict::Deny;
            else
                verdict = matches ? Verdict::Deny : Verdict::None;
        }
        if (verdict == Verdict::Deny)
            return false;
        allowed |= verdict == Verdict::Allow;
    }
    return allowed || !any_allow_action;
}

} // namespace korvel_mc::install
