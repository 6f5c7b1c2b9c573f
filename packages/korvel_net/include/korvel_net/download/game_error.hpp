#pragma once

// GameError: the error of the game launch pipeline and of the operations on
// a game that runs or is about to run. Each variant shows one fixed message
// with its fields written in unchanged; no variant carries an error object
// (a cause is already text in a field), so the error has no cause chain.

#include <korvel_common/error.hpp>
#include <korvel_common/variant_access.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace korvel_net {

class GameError final : public korvel_common::Error, public korvel_common::VariantAccess<GameError> {
public:
    struct NoClientDownload { std::string version; };
    struct LibraryPath { std::string library; };
    struct HashMismatch {
        std::string path;
        std::string expected;
        std::string actual;
    };
    struct MissingJavaVersion {};
    struct ProcessorFailed { std::string what; };
    struct ProcessorMainClass { std::string processor; };
    struct AlreadyRunning { std::int64_t cluster_id; };
    struct DirectoryInUse { std::int64_t other_cluster_id; };
    struct SharedDirectoryBusy { std::string cluster_name; };
    struct Resetting {};
    struct ResetUnfinished {};
    struct Syncing {};
    struct SharedDirectorySyncing { std::string cluster_name; };
    struct SharedFolderMissing { std::string folder; };
    struct ModCopyFailed { std::string mod_file; };
    struct Spawn { std::string reason; };
    struct WrapperSpawn {
        std::string program;
        std::string reason;
    };
    struct OptionsOutdated {};
    struct NotRunning {};
    struct JcmdMissing {};
    struct ThreadDump { std::string reason; };

    using Variant = std::variant<NoClientDownload, LibraryPath, HashMismatch, MissingJavaVersion, ProcessorFailed,
                                 ProcessorMainClass, AlreadyRunning, DirectoryInUse, SharedDirectoryBusy, Resetting,
                                 ResetUnfinished, Syncing, SharedDirectorySyncing, SharedFolderMissing, ModCopyFailed,
                                 Spawn, WrapperSpawn, OptionsOutdated, NotRunning, JcmdMissing, ThreadDump>;

    template<typename V>
        requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::decay_t<V>, GameError>)
    GameError(V&& value) : m_value(std::forward<V>(value))
    {}

    Variant const& value() const { return m_value; }

    std::string display() const override;
    // The variant's name and its fields, named for HashMismatch and WrapperSpawn.
    std::string debug() const override;

private:
    Variant m_value;
};

} // namespace korvel_net
