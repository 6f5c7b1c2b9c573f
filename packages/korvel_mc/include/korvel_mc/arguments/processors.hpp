#pragma once

// Forge install processors: small Java programs, themselves libraries, that a
// loader version runs on the user's machine to produce files the game needs.
// They run one after another on the calling task; each with a time limit, its
// outputs drained while it runs, and killed when the operation is abandoned.

#include "korvel_mc/error.hpp"
#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/platform.hpp"

#include <korvel_common/runtime.hpp>
#include <quorvane/api/minecraft/version_info.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel_mc::arguments {

using korvel_common::Task;
using quorvane::api::modded::SidedDataEntry;

// Why running the processors failed.
class ProcessorError final : public korvel_common::Error, public korvel_common::VariantAccess<ProcessorError> {
public:
    struct Metadata {
        MinecraftError error;
    };
    struct MainClassNotFound {
        std::string jar;
    };
    struct Failed {
        std::string error_output;
    };
    struct TimedOut {
        std::string jar;
        std::chrono::milliseconds limit{0};
    };
    struct StdIo {
        korvel_common::IoError error;
    };
    struct Paths {};
    using Variant = std::variant<Metadata, MainClassNotFound, Failed, TimedOut, StdIo, Paths>;

    template<typename V>
        requires std::constructible_from<Variant, V>
    ProcessorError(V value) : m_value(std::move(value))
    {}
    ProcessorError(MinecraftError error) : m_value(Metadata{std::move(error)}) {}

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

struct ProcessorFolders {
    std::filesystem::path versions_dir;  // <data>/metadata/versions
    std::filesystem::path libraries_dir; // <data>/metadata/libraries
    std::filesystem::path metadata_dir;  // <data>/metadata
};

struct ProcessorRunOptions {
    // The data folders; nothing while the data folder cannot be resolved.
    std::function<std::optional<ProcessorFolders>()> folders;
    // A processor that runs longer is killed; the largest Forge processors
    // finish within minutes on slow disks.
    std::chrono::milliseconds time_limit = std::chrono::minutes(20);
    install::Platform platform = install::HOST_PLATFORM;
};

// Runs every processor meant for the client, in order. Before the first, the
// built-in data entries SIDE, MINECRAFT_JAR, MINECRAFT_VERSION, ROOT and
// LIBRARY_DIR are put into the document's data map (they stay there).
Task<std::expected<void, ProcessorError>> run_forge_processors(quorvane::api::minecraft::VersionInfo& document,
                                                               std::string mc_version,
                                                               std::filesystem::path java_executable,
                                                               ProcessorRunOptions options);

// The jar's "Main-Class:" from its manifest; nothing when it has no manifest or no such line.
Task<McResult<std::optional<std::string>>> main_class(std::filesystem::path jar);
// The main class within a manifest's text (lines trimmed, exact case, no continuation lines).
std::optional<std::string> main_class_from_manifest(std::string_view manifest);

// Every library's file joined with the platform's separator; missing ones fail.
McResult<std::string> processor_classpath(std::filesystem::path const& libraries_dir,
                                          std::span<std::string const> coordinates,
                                          install::Platform platform = install::HOST_PLATFORM);

// "[coordinate]" becomes the library's file (which may be missing); "{KEY}"
// becomes the data entry's client value, resolved the same way when bracketed;
// unknown keys stay; inserted text is not scanned again.
McResult<std::vector<std::string>> resolve_processor_args(std::filesystem::path const& libraries_dir,
                                                          std::span<std::string const> templates,
                                                          std::map<std::string, SidedDataEntry> const& data);

} // namespace korvel_mc::arguments
