#include "vellaio/file/copy.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using korvel_testing::write_text;

class Copy : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

std::string path_error(Path const& path, std::string const& source)
{
    return "An error occurred whilst accessing path '" + path.string() + "': " + source;
}

bool is_read_only(Path const& path)
{
    return (fs::status(path).permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                               fs::perms::others_write)) == fs::perms::none;
}

// ---- copy and copy_replacing ----

TEST_F(Copy, CopyReturnsTheContentLengthAndReplacesAWritableFile)
{
    struct Case {
        char const* name;
        std::string content;
    } const cases[] = {{"empty", ""}, {"1000 bytes", std::string(1000, 'q')}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir / "from", c.content);
        write_text(dir / "to", "an older and longer content than the empty one");
        auto copied = run(file::copy(dir / "from", dir / "to"));
        ASSERT_TRUE(copied) << copied.error().display();
        EXPECT_EQ(*copied, c.content.size());
        EXPECT_EQ(read_text(dir / "to"), c.content);
    }
}

TEST_F(Copy, CopyFailuresNameTheSource)
{
    write_text(dir / "from", "data");
    write_text(dir / "same-link-target", "keep me");
    fs::create_symlink(dir / "same-link-target", dir / "same-link");
    fs::create_directory(dir / "folder");
    struct Case {
        char const* name;
        Path from;
        Path to;
        std::string source;
    } const cases[] = {
        {"missing source", dir / "missing", dir / "out", "No such file or directory (os error 2)"},
        {"missing destination folder", dir / "from", dir / "none/out", "No such file or directory (os error 2)"},
        {"source is a folder", dir / "folder", dir / "out", "Is a directory (os error 21)"},
        {"destination is a folder", dir / "from", dir / "folder", "Is a directory (os error 21)"},
        {"destination is the source", dir / "same-link-target", dir / "same-link",
         "the source and the destination are the same file"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(file::copy(c.from, c.to));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.from, c.source));
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "none"));
    EXPECT_EQ(read_text(dir / "same-link-target"), "keep me");
}

TEST_F(Copy, ReadOnlyCopiesAreReplacedOnlyByTheReplacingCopy)
{
    // Run unprivileged: the refusal must not depend on who runs the copy.
    dir.open_to_everyone();
    auto const root = dir.path();
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        write_text(root / "ro-source", "version 1");
        fs::permissions(root / "ro-source", fs::perms::owner_read | fs::perms::group_read);
        auto first = child.block_on(file::copy(root / "ro-source", root / "copy"));
        report(first ? "copied " + std::to_string(*first) : first.error().display());
        report(is_read_only(root / "copy") ? "|read-only" : "|writable");
        fs::permissions(root / "ro-source", fs::perms::owner_all);
        write_text(root / "ro-source", "version 2!");
        fs::permissions(root / "ro-source", fs::perms::owner_read);
        auto second = child.block_on(file::copy(root / "ro-source", root / "copy"));
        report(second ? std::string("|copied again") : "|" + second.error().display());
        // A stale sibling from an interrupted earlier call is cleared first.
        write_text(root / "copy.kv-replace", "stale");
        auto replacing = child.block_on(copy_replacing(root / "ro-source", root / "copy"));
        report(replacing ? "|replaced " + std::to_string(*replacing) : "|" + replacing.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, "copied 9|read-only|" + path_error(root / "ro-source", "Permission denied (os error 13)") +
                                  "|replaced 10");
    EXPECT_EQ(read_text(root / "copy"), "version 2!");
    EXPECT_TRUE(is_read_only(root / "copy"));
    EXPECT_FALSE(fs::exists(root / "copy.kv-replace"));
}

TEST_F(Copy, ReplacingCopyBehavesLikeCopyUnlessAFileRefusesTheOverwrite)
{
    write_text(dir / "from", "data");
    fs::create_directory(dir / "folder");
    auto fresh = run(copy_replacing(dir / "from", dir / "fresh"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, 4u);
    EXPECT_FALSE(fs::exists(dir / "fresh.kv-replace"));

    auto onto_folder = run(copy_replacing(dir / "from", dir / "folder"));
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().display(), path_error(dir / "from", "Is a directory (os error 21)"));
    EXPECT_FALSE(fs::exists(dir / "folder.kv-replace"));
}

// ---- copy_dir ----

TEST_F(Copy, CopyDirCopiesTheTreeSkippingLinksAndTopLevelExclusions)
{
    // The walk runs one blocking task per folder unless debug logging asks for
    // a span per step; both ways must copy the same.
    struct Mode {
        char const* name;
        char const* filter;
    } const modes[] = {{"one task per folder", "vellaio::file=info"}, {"an operation per entry", "vellaio::file=debug"}};
    for (auto const& mode : modes) {
        SCOPED_TRACE(mode.name);
        korvel_testing::TempDir scratch;
        korvel_testing::LogCapture capture(mode.filter);
        auto src = scratch / "src";
        write_text(src / "a.txt", "a");
        write_text(src / "Mods/m.jar", "m");
        write_text(src / "logs", "top-level file excluded too");
        write_text(src / "sub/mods/deep.jar", "deep");
        write_text(src / "sub/b.txt", "b");
        fs::create_directories(src / "sub/empty");
        write_text(scratch / "outside/o.txt", "o");
        fs::create_directory_symlink(scratch / "outside", src / "folder-link");
        fs::create_symlink(src / "a.txt", src / "sub/file-link");
        write_text(scratch / "dst/already.txt", "stays");

        auto result = run(copy_dir(src, scratch / "dst", {"mods", "LOGS"}));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(read_text(scratch / "dst/a.txt"), "a");
        EXPECT_EQ(read_text(scratch / "dst/sub/b.txt"), "b");
        EXPECT_EQ(read_text(scratch / "dst/sub/mods/deep.jar"), "deep");
        EXPECT_TRUE(fs::is_directory(scratch / "dst/sub/empty"));
        EXPECT_EQ(read_text(scratch / "dst/already.txt"), "stays");
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "dst/Mods")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "dst/logs")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "dst/folder-link")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "dst/sub/file-link")));
    }
}

TEST_F(Copy, CopyDirCreatesTheDestinationOnlyWhenSomethingNeedsIt)
{
    fs::create_directories(dir / "empty-src");
    ASSERT_TRUE(run(copy_dir(dir / "empty-src", dir / "dst1")));
    EXPECT_FALSE(fs::exists(dir / "dst1"));

    fs::create_directories(dir / "one-folder/inner");
    ASSERT_TRUE(run(copy_dir(dir / "one-folder", dir / "dst2")));
    EXPECT_TRUE(fs::is_directory(dir / "dst2/inner"));
}

TEST_F(Copy, CopyDirFollowsASourceRootThatIsALink)
{
    write_text(dir / "real/r.txt", "r");
    fs::create_directory_symlink(dir / "real", dir / "root-link");
    ASSERT_TRUE(run(copy_dir(dir / "root-link", dir / "dst")));
    EXPECT_EQ(read_text(dir / "dst/r.txt"), "r");
}

TEST_F(Copy, CopyDirRefusesBadPairsBeforeCopyingAnything)
{
    write_text(dir / "src/a.txt", "a");
    fs::create_directory_symlink(dir / "src", dir / "src-link");
    std::string const inside = "the destination folder lies inside the source folder";
    struct Case {
        char const* name;
        Path src;
        Path dst;
        std::string expected;
    } const cases[] = {
        {"missing source", dir / "missing", dir / "dst", path_error(dir / "missing", "No such file or directory (os error 2)")},
        {"destination inside the source", dir / "src", dir / "src/backup/copy", path_error(dir / "src/backup/copy", inside)},
        {"destination is the source", dir / "src", dir / "src", path_error(dir / "src", inside)},
        {"destination inside through a link", dir / "src", dir / "src-link/new", path_error(dir / "src-link/new", inside)},
        {"climbing back in with ..", dir / "src", dir / "other/../src/x", path_error(dir / "other/../src/x", inside)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(copy_dir(c.src, c.dst));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.expected);
    }
    EXPECT_FALSE(fs::exists(dir / "dst"));
    EXPECT_FALSE(fs::exists(dir / "src/backup"));
    EXPECT_FALSE(fs::exists(dir / "src/x"));
}

TEST_F(Copy, CopyDirStopsAtAFolderItCannotCreate)
{
    write_text(dir / "src/sub/s.txt", "s");
    write_text(dir / "dst/sub", "a file where a folder is needed");
    auto result = run(copy_dir(dir / "src", dir / "dst"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), path_error(dir / "dst/sub", "File exists (os error 17)"));
}

TEST_F(Copy, CopyDirReplacingReplacesReadOnlyFiles)
{
    write_text(dir / "src/a.txt", "new");
    write_text(dir / "dst/a.txt", "old");
    fs::permissions(dir / "dst/a.txt", fs::perms::owner_read);
    auto plain = run(copy_dir(dir / "src", dir / "dst"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().display(), path_error(dir / "src/a.txt", "Permission denied (os error 13)"));
    ASSERT_TRUE(run(copy_dir_replacing(dir / "src", dir / "dst")));
    EXPECT_EQ(read_text(dir / "dst/a.txt"), "new");
}

// ---- dir_has_entries ----

TEST_F(Copy, DirHasEntriesOnlyForAFolderWithSomethingInIt)
{
    write_text(dir / "one/file.txt", "f");
    fs::create_directories(dir / "only-empty-sub/sub");
    fs::create_directories(dir / "empty");
    fs::create_directory_symlink(dir / "one", dir / "link-to-one");
    fs::create_directory_symlink(dir / "gone", dir / "dangling");
    struct Case {
        char const* name;
        Path path;
        bool expected;
    } const cases[] = {
        {"folder with a file", dir / "one", true},
        {"folder with an empty folder", dir / "only-empty-sub", true},
        {"link to a folder with a file", dir / "link-to-one", true},
        {"empty folder", dir / "empty", false},
        {"missing", dir / "missing", false},
        {"a file", dir / "one/file.txt", false},
        {"dangling link", dir / "dangling", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(dir_has_entries(c.path)), c.expected);
    }
}

TEST_F(Copy, DirHasEntriesIsFalseForAFolderThatCannotBeListed)
{
    dir.open_to_everyone();
    write_text(dir / "locked/x", "x");
    fs::permissions(dir / "locked", fs::perms::owner_all);
    auto path = dir / "locked";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        report(child.block_on(dir_has_entries(path)) ? "true" : "false");
        return 0;
    });
    EXPECT_EQ(outcome.output, "false");
}

} // namespace
} // namespace vellaio::file
