#pragma once

// The rule check of libraries and arguments.

#include "korvel_mc/install/platform.hpp"

#include <quorvane/api/minecraft/library.hpp>

#include <span>

namespace korvel_mc::install {

using quorvane::api::minecraft::Rule;

// The launcher's own feature values: a custom resolution is given; it is no
// demo user and has no quick play.
struct LauncherFeatures {
    bool is_demo_user = false;
    bool has_custom_resolution = true;
    bool has_quick_plays_support = false;
    bool is_quick_play_singleplayer = false;
    bool is_quick_play_multiplayer = false;
    bool is_quick_play_realms = false;
};

// True when the rule list lets the library or argument in. `minecraft_updated`
// accepts either platform key of the family instead of the exact one.
bool rules_apply(std::span<Rule const> rules, std::string_view java_arch, bool minecraft_updated,
                 Platform platform = HOST_PLATFORM, LauncherFeatures const& features = {});

} // namespace korvel_mc::install
