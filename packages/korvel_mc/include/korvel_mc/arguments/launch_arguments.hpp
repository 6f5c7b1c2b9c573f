#pragma once

// The JVM and game arguments of a launch, built from the version document's
// templates (or its older single argument string) and the launch's facts.

#include "korvel_mc/error.hpp"
#include "korvel_mc/install/platform.hpp"

#include <quorvane/api/minecraft/version_info.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel_mc::arguments {

using quorvane::api::minecraft::Argument;

inline constexpr std::string_view LAUNCHER_NAME = "Korvel";
inline constexpr std::string_view LAUNCHER_VERSION = "1.0.0";

struct JvmArgumentsInput {
    std::optional<std::vector<Argument>> templates;
    std::filesystem::path natives_dir;
    std::filesystem::path libraries_dir;
    std::string classpath;
    std::string version_name;
    std::uint32_t max_memory_mb = 2048;
    std::string custom_jvm; // split into words by the quoting rule
    std::string java_arch;
    std::uint32_t java_major = 8;
    install::Platform platform = install::HOST_PLATFORM;
};

struct GameArgumentsInput {
    std::optional<std::vector<Argument>> templates;
    std::optional<std::string> legacy; // "minecraftArguments"
    std::string player_name;
    std::string access_token;
    std::string player_id;
    std::string version_name;
    std::string assets_index_name;
    std::filesystem::path game_dir;
    std::filesystem::path assets_dir;
    std::filesystem::path resources_dir; // <data folder>/metadata/resources
    quorvane::api::minecraft::VersionType version_type = quorvane::api::minecraft::VersionType::Release;
    std::uint32_t width = 854;
    std::uint32_t height = 480;
    std::string client_id; // the registered sign-in application's client identifier
    std::string java_arch;
    install::Platform platform = install::HOST_PLATFORM;
};

// Words separated by white space outside double quotes; a quote toggles
// quoting and is dropped; "" makes an empty word; there are no escapes.
std::vector<std::string> split_words(std::string_view text);

McResult<std::vector<std::string>> jvm_arguments(JvmArgumentsInput const& input);
McResult<std::vector<std::string>> game_arguments(GameArgumentsInput const& input);

} // namespace korvel_mc::arguments
