#include "vellaio/file/rename.hpp"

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

class Rename : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

std::string path_error(std::string const& path, std::string const& source)
{
    return "An error occurred whilst accessing path '" + path + "': " + source;
}

TEST_F(Rename, ReplacesAnExistingFileInOneStep)
{
    write_text(dir / "new", "new");
    write_text(dir / "old", "old");
    ASSERT_TRUE(run(file::rename(dir / "new", dir / "old")));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(read_text(dir / "old"), "new");
}

TEST_F(Rename, MovesAFolderWithEverythingInIt)
{
    write_text(dir / "src/a/b.txt", "b");
    ASSERT_TRUE(run(file::rename(dir / "src", dir / "dst")));
    EXPECT_FALSE(fs::exists(dir / "src"));
    EXPECT_EQ(read_text(dir / "dst/a/b.txt"), "b");
}

TEST_F(Rename, MovesALinkAsALink)
{
    write_text(dir / "target/t.txt", "t");
    fs::create_directory_symlink(dir / "target", dir / "link");
    ASSERT_TRUE(run(file::rename(dir / "link", dir / "moved")));
    EXPECT_TRUE(fs::is_symlink(dir / "moved"));
    EXPECT_EQ(fs::read_symlink(dir / "moved"), dir / "target");
    EXPECT_EQ(read_text(dir / "target/t.txt"), "t");
}

TEST_F(Rename, FailuresNameTheSourceExactlyAsGiven)
{
    write_text(dir / "here.txt", "x");
    struct Case {
        char const* name;
        Path from;
        Path to;
        std::string expected;
    } const cases[] = {
        {"missing source, relative", "no/such.txt", dir / "x", path_error("no/such.txt", "No such file or directory (os error 2)")},
        {"missing destination folder", dir / "here.txt", dir / "none/x.txt",
         path_error((dir / "here.txt").string(), "No such file or directory (os error 2)")},
        {"undecodable source", dir / "bad\xff", dir / "x",
         path_error((dir / "bad").string() + "\xEF\xBF\xBD", "No such file or directory (os error 2)")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(file::rename(c.from, c.to));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_kind(IoErrorKind::NotFound));
        EXPECT_EQ(result.error().display(), c.expected);
    }
    EXPECT_EQ(read_text(dir / "here.txt"), "x");
}

TEST_F(Rename, AcrossFileSystemsFailsAndCopiesNothing)
{
    // /dev/shm is a separate tmpfs on the machines we test on; skip where it is not.
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec))
        GTEST_SKIP() << "no /dev/shm";
    korvel_testing::write_text(dir / "a.txt", "a");
    auto const to = fs::path("/dev/shm") / ("korvel-rename-" + std::to_string(::getpid()));
    auto result = run(file::rename(dir / "a.txt", to));
    if (result) {
        fs::remove(to);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::CrossesDevices));
    EXPECT_EQ(result.error().display(), path_error((dir / "a.txt").string(), "Invalid cross-device link (os error 18)"));
    EXPECT_EQ(read_text(dir / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(to));
}

TEST_F(Rename, ReadOnlyTargetIsNotReplaced)
{
    dir.open_to_everyone();
    write_text(dir / "new", "new");
    write_text(dir / "old", "old");
    fs::permissions(dir / "new", fs::perms::all);
    fs::permissions(dir / "old", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto from = dir / "new";
    auto to = dir / "old";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = child.block_on(file::rename(from, to));
        report(result ? std::string("ok") : result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, path_error(from.string(), "Permission denied (os error 13)"));
    EXPECT_EQ(read_text(dir / "old"), "old");
    EXPECT_EQ(read_text(dir / "new"), "new");
}

TEST_F(Rename, NulInEitherPathIsInvalidInput)
{
    write_text(dir / "a", "a");
    for (auto const& [from, to] : {std::pair<Path, Path>{Path(std::string("a\0b", 3)), dir / "b"},
                                   std::pair<Path, Path>{dir / "a", Path(std::string("a\0b", 3))}}) {
        auto result = run(file::rename(from, to));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_kind(IoErrorKind::InvalidInput));
    }
    EXPECT_TRUE(fs::exists(dir / "a"));
}

} // namespace
} // namespace vellaio::file
