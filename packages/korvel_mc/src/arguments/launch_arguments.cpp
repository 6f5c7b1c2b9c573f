#include "korvel_mc/arguments/launch_arguments.hpp"

#include "korvel_mc/install/rules.hpp"

#include <korvel_common/paths.hpp>
#include <quorvane/api/modded/manifest.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace korvel_mc::arguments {

namespace {

using quorvane::api::minecraft::ArgumentValue;
using quorvane::api::minecraft::RuledArgument;
using Replacements = std::vector<std::pair<std::string_view, std::string>>;

// One pass from left to right: inserted values (paths, names) are never scanned
// again, so a value that looks like a placeholder stays as it is.
std::string substitute(std::string_view text, Replacements const& replacements)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '$') {
            for (auto const& [placeholder, value] : replacements) {
                if (text.substr(i, placeholder.size()) == placeholder) {
                    result += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            result += text[i++];
    }
    return result;
}

// The templates that apply, each argument with its placeholders replaced.
std::vector<std::string> apply_templates(std::vector<Argument> const& templates, std::string_view java_arch,
                                         install::Platform platform, Replacements const& replacements)
{
    std::vector<std::string> result;
    for (auto const& argument : templates) {
        if (auto const* plain = std::get_if<std::string>(&argument)) {
            result.push_back(substitute(*plain, replacements));
            continue;
        }
        auto const& ruled = std::get<RuledArgument>(argument);
        if (!install::rules_apply(ruled.rules, java_arch, true, platform))
            continue;
        if (auto const* one = std::get_if<std::string>(&ruled.value)) {
            result.push_back(substitute(*one, replacements));
        } else {
            for (auto const& value : std::get<std::vector<std::string>>(ruled.value))
                result.push_back(substitute(value, replacements));
        }
    }
    return result;
}

McResult<std::string> canonical_text(std::filesystem::path const& path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) {
        return std::unexpected(
            MinecraftError(vellaio::VellaIOError::path_io(korvel_common::IoError::from_error_code(error), path)));
    }
    return korvel_common::paths::display(canonical);
}

bool is_64_bit(std::string_view arch)
{
    constexpr std::array<std::string_view, 8> NAMES = {"x64",     "amd64",   "arm64",   "s390x",
                                                      "x86_64", "aarch64", "ppc64le", "riscv64"};
    return std::ranges::find(NAMES, arch) != NAMES.end();
}

bool names_collector(std::string_view word)
{
    constexpr std::array<std::string_view, 8> COLLECTORS = {"UseG1GC",     "UseZGC",          "UseShenandoahGC",
                                                           "UseParallelGC", "UseParallelOldGC", "UseConcMarkSweepGC",
                                                           "UseSerialGC", "UseEpsilonGC"};
    if (!word.starts_with("-XX:"))
        return false;
    return std::ranges::any_of(COLLECTORS, [&](auto name) { return word.find(name) != std::string_view::npos; });
}

std::vector<std::string> collector_options(JvmArgumentsInput const& input, std::vector<std::string> const& custom)
{
    if (std::ranges::any_of(custom, names_collector))
        return {};
    bool wide = is_64_bit(input.java_arch);
    std::vector<std::string> options;
    if (wide && input.java_major >= 21 && input.max_memory_mb >= 8192) {
        options.emplace_back("-XX:+UseZGC");
        if (input.java_major == 21 || input.java_major == 22)
            options.emplace_back("-XX:+ZGenerational");
    } else if (input.java_major > 7) {
        options.emplace_back("-XX:+UseG1GC");
        options.emplace_back("-XX:+ParallelRefProcEnabled");
    } else {
        return {};
    }
    if (input.java_major == 24) {
        std::vector<std::string> unlocked;
        unlocked.emplace_back("-XX:+UnlockExperimentalVMOptions");
        std::ranges::move(options, std::back_inserter(unlocked));
        options = std::move(unlocked);
    }
    if (input.java_major > 23 && wide)
        options.emplace_back("-XX:+UseCompactObjectHeaders");
    return options;
}

} // namespace

std::vector<std::string> split_words(std::string_view text)
{
    std::vector<std::string> words;
    std::string current;
    bool in_word = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
            continue;
        }
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (space && !quoted) {
            if (in_word)
                words.push_back(std::move(current));
            current.clear();
            in_word = false;
            continue;
        }
        current += c;
        in_word = true;
    }
    if (in_word)
        words.push_back(std::move(current));
    return words;
}

McResult<std::vector<std::string>> jvm_arguments(JvmArgumentsInput const& input)
{
    auto natives = canonical_text(input.natives_dir);
    if (!natives)
        return std::unexpected(std::move(natives).error());
    Replacements replacements = {
        {"${natives_directory}", *natives},
        {"${library_directory}", korvel_common::paths::display(input.libraries_dir)},
        {"${classpath_separator}", std::string(install::classpath_separator(input.platform))},
        {"${launcher_name}", std::string(LAUNCHER_NAME)},
        {"${launcher_version}", std::string(LAUNCHER_VERSION)},
        {"${version_name}", input.version_name},
        {"${classpath}", input.classpath},
    };
    std::vector<std::string> arguments;
    if (input.templates)
        arguments = apply_templates(*input.templates, input.java_arch, input.platform, replacements);
    bool has_library_path = std::ranges::any_of(arguments, [](auto const& a) { return a.starts_with("-Djava.library.path="); });
    bool has_classpath = std::ranges::any_of(arguments, [](auto const& a) { return a == "-cp" || a == "-classpath"; });
    if (!has_library_path)
        arguments.push_back(fmt::format("-Djava.library.path={}", *natives));
    if (!has_classpath) {
        arguments.emplace_back("-cp");
        arguments.push_back(input.classpath);
    }
    arguments.push_back(fmt::format("-Xms{}M", std::min<std::uint32_t>(input.max_memory_mb, 512)));
    auto custom = split_words(input.custom_jvm);
    for (auto& option : collector_options(input, custom))
        arguments.push_back(std::move(option));
    if (input.java_major > 20)
        arguments.emplace_back("--add-modules=jdk.incubator.vector");
    arguments.push_back(fmt::format("-Xmx{}M", input.max_memory_mb));
    for (auto& word : custom)
        arguments.push_back(std::move(word));
    return arguments;
}

McResult<std::vector<std::string>> game_arguments(GameArgumentsInput const& input)
{
    auto game_dir = canonical_text(input.game_dir);
    if (!game_dir)
        return std::unexpected(std::move(game_dir).error());
    auto assets_dir = canonical_text(input.assets_dir);
    if (!assets_dir)
        return std::unexpected(std::move(assets_dir).error());
    auto resources_dir = canonical_text(input.resources_dir);
    if (!resources_dir)
        return std::unexpected(std::move(resources_dir).error());
    Replacements replacements = {
        {"${auth_player_name}", input.player_name},
        {"${version_name}", input.version_name},
        {"${game_directory}", *game_dir},
        {"${assets_root}", *assets_dir},
        {"${game_assets}", *resources_dir},
        {"${assets_index_name}", input.assets_index_name},
        {"${auth_uuid}", input.player_id},
        {"${uuid}", input.player_id},
        {"${accessToken}", input.access_token},
        {"${auth_access_token}", input.access_token},
        {"${auth_session}", input.access_token},
        {"${auth_xuid}", "0"},
        {"${clientid}", input.client_id},
        {"${user_properties}", "{}"},
        {"${user_type}", "msa"},
        {"${version_type}", std::string(quorvane::api::minecraft::version_type_name(input.version_type))},
        {"${resolution_width}", std::to_string(input.width)},
        {"${resolution_height}", std::to_string(input.height)},
    };
    if (input.templates)
        return apply_templates(*input.templates, input.java_arch, input.platform, replacements);
    std::vector<std::string> arguments;
    if (input.legacy) {
        for (auto& word : split_words(*input.legacy))
            arguments.push_back(substitute(word, replacements));
    }
    return arguments;
}

} // namespace korvel_mc::arguments
