#include "korvel_net/download/game_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel_net {
namespace {

TEST(GameErrorText, EachVariantShowsItsMessageWithFieldsWrittenUnchanged)
{
    using G = GameError;
    struct Case {
        char const* name;
        GameError error;
        std::string text;
    };
    Case const cases[] = {
        {"NoClientDownload", G::NoClientDownload{"1.8.9"}, "no client download exists for version 1.8.9"},
        {"LibraryPath", G::LibraryPath{"a:b:1"}, "failed to resolve library artifact path for a:b:1"},
        {"HashMismatch in order path, expected, actual", G::HashMismatch{"p.jar", "e1", "a2"},
         "download hash mismatch for p.jar: expected e1, got a2"},
        {"MissingJavaVersion", G::MissingJavaVersion{}, "cluster is missing a required Java version"},
        {"ProcessorFailed", G::ProcessorFailed{"exit 1"}, "forge processor failed: exit 1"},
        {"ProcessorMainClass", G::ProcessorMainClass{"installertools"},
         "processor main class not found for installertools"},
        {"AlreadyRunning", G::AlreadyRunning{7}, "cluster 7 is already running"},
        {"AlreadyRunning negative", G::AlreadyRunning{-7}, "cluster -7 is already running"},
        {"DirectoryInUse", G::DirectoryInUse{12}, "another cluster (12) is already running in the same directory"},
        {"SharedDirectoryBusy", G::SharedDirectoryBusy{"PvP"},
         "PvP is already running in the shared game directory; close it before launching another cluster"},
        {"Resetting", G::Resetting{}, "this instance is being reset; wait for the reset to finish before launching it"},
        {"ResetUnfinished", G::ResetUnfinished{},
         "this instance's last reset didn't finish; run Reset Instance again from its settings before launching it"},
        {"Syncing", G::Syncing{}, "this instance is syncing from the shared folder; wait for it to finish"},
        {"SharedDirectorySyncing", G::SharedDirectorySyncing{"PvP"},
         "PvP is syncing from the shared folder; wait for it to finish before launching"},
        {"SharedFolderMissing", G::SharedFolderMissing{"/games/shared"},
         "the shared folder /games/shared is missing; pick a folder for this instance in its settings before "
         "launching"},
        {"ModCopyFailed", G::ModCopyFailed{"optifine.jar"},
         "couldn't copy optifine.jar into this instance's mods folder; check free disk space or turn off Copy Mod "
         "Files in its settings"},
        {"Spawn with an empty reason keeps the blank", G::Spawn{""}, "failed to spawn the game process: "},
        {"WrapperSpawn keeps quotes around a program with quotes and blanks",
         G::WrapperSpawn{"my 'wrapper' cmd", "not found"},
         "the wrapper command 'my 'wrapper' cmd' could not be started: not found. Check the Wrapper Command setting."},
        {"OptionsOutdated", G::OptionsOutdated{}, "start the game once on this version before changing this setting"},
        {"NotRunning", G::NotRunning{}, "the game isn't running"},
        {"JcmdMissing", G::JcmdMissing{}, "this Java installation has no jcmd; use a full JDK to take thread dumps"},
        {"ThreadDump", G::ThreadDump{"timed out"}, "thread dump failed: timed out"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
        EXPECT_EQ(c.error.cause(), nullptr);
    }
}

TEST(GameErrorText, DebugNamesTheVariantAndTheNamedFields)
{
    EXPECT_EQ(GameError(GameError::HashMismatch{"p", "e", "a"}).debug(),
              "HashMismatch { path: \"p\", expected: \"e\", actual: \"a\" }");
    EXPECT_EQ(GameError(GameError::WrapperSpawn{"w", "r"}).debug(), "WrapperSpawn { program: \"w\", reason: \"r\" }");
    EXPECT_EQ(GameError(GameError::AlreadyRunning{3}).debug(), "AlreadyRunning(3)");
    EXPECT_EQ(GameError(GameError::NotRunning{}).debug(), "NotRunning");
}

} // namespace
} // namespace korvel_net
