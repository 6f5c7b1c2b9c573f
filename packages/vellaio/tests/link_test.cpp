#include "vellaio/file/link.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using korvel_testing::write_text;

class Link : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

std::string path_error(Path const& path, std::string const& source)
{
    return "An error occurred whilst accessing path '" + path.string() + "': " + source;
}

// ---- symlink_file ----

TEST_F(Link, SymlinkFileMakesASecondNameOfTheFinalFile)
{
    write_text(dir / "data.txt", "one");
    fs::create_symlink(dir / "data.txt", dir / "soft");
    ASSERT_TRUE(run(symlink_file(dir / "soft", dir / "hard")));
    EXPECT_FALSE(fs::is_symlink(dir / "hard"));
    EXPECT_TRUE(fs::equivalent(dir / "hard", dir / "data.txt"));
    write_text(dir / "hard", "two");
    EXPECT_EQ(read_text(dir / "data.txt"), "two");
    fs::remove(dir / "data.txt");
    EXPECT_EQ(read_text(dir / "hard"), "two");
}

TEST_F(Link, SymlinkFileFailuresNameTheLink)
{
    write_text(dir / "data.txt", "d");
    write_text(dir / "taken", "t");
    fs::create_directory(dir / "folder");
    struct Case {
        char const* name;
        Path original;
        Path link;
        std::string source;
    } const cases[] = {
        {"missing original", dir / "missing", dir / "l1", "No such file or directory (os error 2)"},
        {"link already there", dir / "data.txt", dir / "taken", "File exists (os error 17)"},
        {"original is a folder", dir / "folder", dir / "l2", "Operation not permitted (os error 1)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(symlink_file(c.original, c.link));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.link, c.source));
    }
    EXPECT_EQ(read_text(dir / "taken"), "t");
    EXPECT_FALSE(fs::exists(dir / "l1"));
    EXPECT_FALSE(fs::exists(dir / "l2"));
}

// ---- symlink_dir, read_link, remove_symlink_dir ----

TEST_F(Link, SymlinkDirLeadsToTheResolvedAbsoluteTarget)
{
    write_text(dir / "real/x.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "via");
    ASSERT_TRUE(run(symlink_dir(dir / "via", dir / "junction")));
    EXPECT_EQ(read_text(dir / "junction/x.txt"), "x");
    auto target = run(read_link(dir / "junction"));
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, dir / "real");
}

TEST_F(Link, SymlinkDirToAMissingRelativeTargetStoresItAbsolute)
{
    ASSERT_TRUE(run(symlink_dir("not/yet/there", dir / "pending")));
    auto target = run(read_link(dir / "pending"));
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, fs::current_path() / "not/yet/there");
}

TEST_F(Link, SymlinkDirRefusesAnythingAtTheLink)
{
    fs::create_directory(dir / "empty");
    write_text(dir / "real/x", "x");
    auto result = run(symlink_dir(dir / "real", dir / "empty"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), path_error(dir / "empty", "File exists (os error 17)"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "empty")));

    auto no_parent = run(symlink_dir(dir / "real", dir / "none/link"));
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().display(), path_error(dir / "none/link", "No such file or directory (os error 2)"));
}

TEST_F(Link, SymlinkDirRefusesATargetTooLongForOneReparseBuffer)
{
    auto const long_target = dir / std::string(4100, 'a');
    auto result = run(symlink_dir(long_target, dir / "link"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::InvalidInput));
    EXPECT_EQ(result.error().display(), path_error(dir / "link", "`target` is too long"));
}

TEST_F(Link, ReadLinkReturnsRelativeTargetsAsStoredAndRefusesOtherEntries)
{
    write_text(dir / "file", "f");
    fs::create_symlink("../elsewhere/x", dir / "relative");
    auto relative = run(read_link(dir / "relative"));
    ASSERT_TRUE(relative);
    EXPECT_EQ(*relative, Path("../elsewhere/x"));

    ASSERT_TRUE(run(symlink_file(dir / "file", dir / "hard")));
    auto not_a_link = run(read_link(dir / "hard"));
    ASSERT_FALSE(not_a_link);
    EXPECT_EQ(not_a_link.error().display(), path_error(dir / "hard", "Invalid argument (os error 22)"));
}

TEST_F(Link, RemoveSymlinkDirRemovesLinksAndEmptyFoldersOnly)
{
    write_text(dir / "target/t.txt", "t");
    write_text(dir / "full/f.txt", "f");
    fs::create_directory(dir / "empty");
    ASSERT_TRUE(run(symlink_dir(dir / "target", dir / "junction")));
    ASSERT_TRUE(run(remove_symlink_dir(dir / "junction")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "junction")));
    EXPECT_EQ(read_text(dir / "target/t.txt"), "t");
    ASSERT_TRUE(run(remove_symlink_dir(dir / "empty")));
    EXPECT_FALSE(fs::exists(dir / "empty"));

    struct Case {
        char const* name;
        Path path;
        std::string source;
    } const cases[] = {
        {"non-empty folder", dir / "full", "Directory not empty (os error 39)"},
        {"a file", dir / "full/f.txt", "Not a directory (os error 20)"},
        {"missing", dir / "missing", "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(remove_symlink_dir(c.path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.path, c.source));
    }
    EXPECT_EQ(read_text(dir / "full/f.txt"), "f");
}

} // namespace
} // namespace vellaio::file
