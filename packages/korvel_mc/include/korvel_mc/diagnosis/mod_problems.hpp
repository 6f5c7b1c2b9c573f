#pragma once

// One English sentence (without a closing full stop) for each problem that a
// mod loader reported about the set of installed mods. The crash explanation
// writes the sentence followed by ".".

#include <optional>
#include <string>
#include <string_view>

namespace korvel_mc::diagnosis {

struct ModReference {
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> version; // the version installed in the cluster
};

enum class ModProblemKind : unsigned char { Missing = 0, WrongVersion = 1, Incompatible = 2 };

struct ModProblem {
    ModReference subject;
    std::optional<ModReference> other;
    std::optional<std::string> required; // the needed version in words
    ModProblemKind kind = ModProblemKind::Missing;
};

// The display name of the game, Java or a mod loader when the text names one of
// them (compared trimmed and with ASCII letters lower-cased), else nothing.
std::optional<std::string> is_platform_mod_id(std::string_view text);
// The platform's name for the reference's id or name, else its name.
std::string display_name(ModReference const& reference);
std::string describe_problem(ModProblem const& problem);

} // namespace korvel_mc::diagnosis
