#include "korvel_net/download/game_error.hpp"

#include <fmt/format.h>

namespace korvel_net {

namespace {

template<typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template<typename... F>
Overloaded(F...) -> Overloaded<F...>;

using korvel_common::debug_quote;
using G = GameError;

} // namespace

std::string GameError::display() const
{
    return std::visit(
        Overloaded{
            [](G::NoClientDownload const& v) { return fmt::format("no client download exists for version {}", v.version); },
            [](G::LibraryPath const& v) { return fmt::format("failed to resolve library artifact path for {}", v.library); },
            [](G::HashMismatch const& v) {
                return fmt::format("download hash mismatch for {}: expected {}, got {}", v.path, v.expected, v.actual);
            },
            [](G::MissingJavaVersion const&) { return std::string("cluster is missing a required Java version"); },
            [](G::ProcessorFailed const& v) { return fmt::format("forge processor failed: {}", v.what); },
            [](G::ProcessorMainClass const& v) { return fmt::format("processor main class not found for {}", v.processor); },
            [](G::AlreadyRunning const& v) { return fmt::format("cluster {} is already running", v.cluster_id); },
            [](G::DirectoryInUse const& v) {
                return fmt::format("another cluster ({}) is already running in the same directory", v.other_cluster_id);
            },
            [](G::SharedDirectoryBusy const& v) {
                return fmt::format("{} is already running in the shared game directory; close it before launching "
                                   "another cluster",
                                   v.cluster_name);
            },
            [](G::Resetting const&) {
                return std::string("this instance is being reset; wait for the reset to finish before launching it");
            },
            [](G::ResetUnfinished const&) {
                return std::string("this instance's last reset didn't finish; run Reset Instance again from its "
                                   "settings before launching it");
            },
            [](G::Syncing const&) {
                return std::string("this instance is syncing from the shared folder; wait for it to finish");
            },
            [](G::SharedDirectorySyncing const& v) {
                return fmt::format("{} is syncing from the shared folder; wait for it to finish before launching",
                                   v.cluster_name);
            },
            [](G::SharedFolderMissing const& v) {
                return fmt::format("the shared folder {} is missing; pick a folder for this instance in its settings "
                                   "before launching",
                                   v.folder);
            },
            [](G::ModCopyFailed const& v) {
                return fmt::format("couldn't copy {} into this instance's mods folder; check free disk space or turn "
                                   "off Copy Mod Files in its settings",
                                   v.mod_file);
            },
            [](G::Spawn const& v) { return fmt::format("failed to spawn the game process: {}", v.reason); },
            [](G::WrapperSpawn const& v) {
                return fmt::format("the wrapper command '{}' could not be started: {}. Check the Wrapper Command "
                                   "setting.",
                                   v.program, v.reason);
            },
            [](G::OptionsOutdated const&) {
                return std::string("start the game once on this version before changing this setting");
            },
            [](G::NotRunning const&) { return std::string("the game isn't running"); },
            [](G::JcmdMissing const&) {
                return std::string("this Java installation has no jcmd; use a full JDK to take thread dumps");
            },
            [](G::ThreadDump const& v) { return fmt::format("thread dump failed: {}", v.reason); },
        },
        m_value);
}

std::string GameError::debug() const
{
    return std::visit(
        Overloaded{
            [](G::NoClientDownload const& v) { return fmt::format("NoClientDownload({})", debug_quote(v.version)); },
            [](G::LibraryPath const& v) { return fmt::format("LibraryPath({})", debug_quote(v.library)); },
            [](G::HashMismatch const& v) {
                return fmt::format("HashMismatch {{ path: {}, expected: {}, actual: {} }}", debug_quote(v.path),
                                   debug_quote(v.expected), debug_quote(v.actual));
            },
            [](G::MissingJavaVersion const&) { return std::string("MissingJavaVersion"); },
            [](G::ProcessorFailed const& v) { return fmt::format("ProcessorFailed({})", debug_quote(v.what)); },
            [](G::ProcessorMainClass const& v) { return fmt::format("ProcessorMainClass({})", debug_quote(v.processor)); },
            [](G::AlreadyRunning const& v) { return fmt::format("AlreadyRunning({})", v.cluster_id); },
            [](G::DirectoryInUse const& v) { return fmt::format("DirectoryInUse({})", v.other_cluster_id); },
            [](G::SharedDirectoryBusy const& v) {
                return fmt::format("SharedDirectoryBusy({})", debug_quote(v.cluster_name));
            },
            [](G::Resetting const&) { return std::string("Resetting"); },
            [](G::ResetUnfinished const&) { return std::string("ResetUnfinished"); },
            [](G::Syncing const&) { return std::string("Syncing"); },
            [](G::SharedDirectorySyncing const& v) {
                return fmt::format("SharedDirectorySyncing({})", debug_quote(v.cluster_name));
            },
            [](G::SharedFolderMissing const& v) { return fmt::format("SharedFolderMissing({})", debug_quote(v.folder)); },
            [](G::ModCopyFailed const& v) { return fmt::format("ModCopyFailed({})", debug_quote(v.mod_file)); },
            [](G::Spawn const& v) { return fmt::format("Spawn({})", debug_quote(v.reason)); },
            [](G::WrapperSpawn const& v) {
                return fmt::format("WrapperSpawn {{ program: {}, reason: {} }}", debug_quote(v.program),
                                   debug_quote(v.reason));
            },
            [](G::OptionsOutdated const&) { return std::string("OptionsOutdated"); },
            [](G::NotRunning const&) { return std::string("NotRunning"); },
            [](G::JcmdMissing const&) { return std::string("JcmdMissing"); },
            [](G::ThreadDump const& v) { return fmt::format("ThreadDump({})", debug_quote(v.reason)); },
        },
        m_value);
}

} // namespace korvel_net
