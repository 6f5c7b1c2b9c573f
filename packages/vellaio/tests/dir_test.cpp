#include "vellaio/file/dir.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <vector>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;
using korvel_testing::write_text;

class Dir : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

std::string const EXISTS = "File exists (os error 17)";

std::string path_error(Path const& path, std::string const& source)
{
    return "An error occurred whilst accessing path '" + path.string() + "': " + source;
}

// ---- read_dir ----

struct Listed {
    std::string name;
    Path path;
    FileKind kind;
};

Task<std::expected<std::vector<Listed>, IoError>> list_all(DirectoryReader reader)
{
    std::vector<Listed> out;
    for (;;) {
        auto next = co_await reader.next();
        if (!next)
            co_return std::unexpected(std::move(next).error());
        if (!*next)
            co_return out;
        out.push_back(Listed{(*next)->file_name().string(), (*next)->path(), (*next)->kind()});
    }
}

TEST_F(Dir, ReadDirYieldsEveryEntryWithItsPathAndKindAcrossBatches)
{
    for (int i = 0; i < 68; ++i)
        write_text(dir / "big" / ("f" + std::to_string(i)), "x");
    fs::create_directory(dir / "big/sub");
    fs::create_directory_symlink(dir / "big/sub", dir / "big/link");
    auto reader = run(read_dir(dir / "big"));
    ASSERT_TRUE(reader) << reader.error().display();
    auto entries = run(list_all(std::move(*reader)));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 70u);
    std::map<std::string, Listed> by_name;
    for (auto const& entry : *entries) {
        EXPECT_EQ(entry.path, dir / "big" / entry.name);
        by_name.emplace(entry.name, entry);
    }
    EXPECT_EQ(by_name.size(), 70u);
    EXPECT_EQ(by_name.count("."), 0u);
    EXPECT_EQ(by_name.count(".."), 0u);
    EXPECT_EQ(by_name.at("f0").kind, FileKind::File);
    EXPECT_EQ(by_name.at("sub").kind, FileKind::Directory);
    EXPECT_EQ(by_name.at("link").kind, FileKind::Link);
}

TEST_F(Dir, ReadDirOfAnEmptyFolderAndThroughAFolderLink)
{
    fs::create_directory(dir / "empty");
    write_text(dir / "real/inside.txt", "i");
    fs::create_directory_symlink(dir / "real", dir / "link");
    auto empty = run(read_dir(dir / "empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(run(list_all(std::move(*empty)))->empty());
    auto linked = run(read_dir(dir / "link"));
    ASSERT_TRUE(linked);
    auto entries = run(list_all(std::move(*linked)));
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, dir / "link/inside.txt");
}

TEST_F(Dir, ReadDirEntriesAreFixedPerBatchAndVanishedOnesAreSkipped)
{
    for (int i = 0; i < 70; ++i)
        write_text(dir / "d" / std::to_string(i), "x");
    auto reader = run(read_dir(dir / "d"));
    ASSERT_TRUE(reader);
    auto first = run(reader->next());
    ASSERT_TRUE(first && *first);
    // The first batch of 32 was read with the opening; what is removed after
    // it is still listed from that batch, and never from a later one.
    for (int i = 0; i < 70; ++i)
        fs::remove(dir / "d" / std::to_string(i));
    auto rest = run(list_all(std::move(*reader)));
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), DirectoryReader::BATCH_SIZE - 1);
}

TEST_F(Dir, ReadDirFailsNamingThePathAsGiven)
{
    write_text(dir / "file.txt", "f");
    struct Case {
        char const* name;
        Path path;
        std::string source;
    } const cases[] = {
        {"missing", dir / "missing", "No such file or directory (os error 2)"},
        {"empty path", "", "No such file or directory (os error 2)"},
        {"a file", dir / "file.txt", "Not a directory (os error 20)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(read_dir(c.path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.path, c.source));
    }
}

// ---- create_dir_all ----

TEST_F(Dir, CreateDirAllMakesEveryMissingAncestor)
{
    auto target = dir / "new/a/b";
    ASSERT_TRUE(run(create_dir_all(target)));
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(Dir, CreateDirAllAcceptsExistingFoldersRootsAndLinks)
{
    fs::create_directory(dir / "real");
    write_text(dir / "real/keep.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    struct Case {
        char const* name;
        Path path;
    } const cases[] = {
        {"existing folder", dir / "real"},
        {"trailing separator", (dir / "real").string() + "/"},
        {"link to a folder", dir / "link"},
        {"root", "/"},
        {"empty path", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(create_dir_all(c.path));
        EXPECT_TRUE(result) << result.error().display();
    }
    EXPECT_EQ(korvel_testing::read_text(dir / "real/keep.txt"), "x");
}

TEST_F(Dir, CreateDirAllRefusesAFileInTheWayNamingTheGivenPath)
{
    write_text(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "file-link");
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case {
        char const* name;
        Path path;
    } const cases[] = {
        {"file at the path", dir / "file"},
        {"file as an ancestor", dir / "file/a/b"},
        {"link to a file", dir / "file-link"},
        {"link to nothing", dir / "dangling"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(create_dir_all(c.path));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_kind(IoErrorKind::AlreadyExists));
        EXPECT_EQ(result.error().display(), path_error(c.path, EXISTS));
    }
    EXPECT_EQ(korvel_testing::read_text(dir / "file"), "x");
}

TEST_F(Dir, CreateDirAllToleratesConcurrentCreationOfTheSameTree)
{
    // Sixteen calls share every ancestor; whoever loses a mkdir race must
    // still see success.
    std::vector<std::future<Result<void>>> futures;
    for (int i = 0; i < 16; ++i) {
        auto leaf = dir / "race/a/b/c" / std::to_string(i % 2);
        futures.push_back(boost::asio::co_spawn(runtime.context(), create_dir_all(leaf), boost::asio::use_future));
    }
    for (auto& future : futures) {
        auto result = future.get();
        EXPECT_TRUE(result) << result.error().display();
    }
    EXPECT_TRUE(fs::is_directory(dir / "race/a/b/c/0"));
    EXPECT_TRUE(fs::is_directory(dir / "race/a/b/c/1"));
}

TEST_F(Dir, CreateDirAllReportsDeniedAccessAsUnprivilegedUser)
{
    dir.open_to_everyone();
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
    auto target = dir / "locked/inner/leaf";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = child.block_on(create_dir_all(target));
        report(result ? std::string("ok") : result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, path_error(target, "Permission denied (os error 13)"));
}

// ---- remove_file and remove_dir ----

TEST_F(Dir, RemoveFileRemovesFilesAndLinksButNotTheirTargets)
{
    write_text(dir / "target.txt", "t");
    write_text(dir / "gone.txt", "g");
    fs::create_symlink(dir / "target.txt", dir / "link");
    ASSERT_TRUE(run(remove_file(dir / "gone.txt")));
    ASSERT_TRUE(run(remove_file(dir / "link")));
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(korvel_testing::read_text(dir / "target.txt"), "t");

    auto again = run(remove_file(dir / "gone.txt"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), path_error(dir / "gone.txt", "No such file or directory (os error 2)"));
}

TEST_F(Dir, RemoveFileRemovesAReadOnlyFile)
{
    dir.open_to_everyone();
    write_text(dir / "ro.txt", "r");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read);
    auto path = dir / "ro.txt";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = child.block_on(remove_file(path));
        report(result ? std::string("ok") : result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, "ok");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Dir, RemoveFileRefusesAFolder)
{
    fs::create_directory(dir / "folder");
    auto result = run(remove_file(dir / "folder"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), path_error(dir / "folder", "Is a directory (os error 21)"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(Dir, RemoveDirRemovesOnlyEmptyFoldersAndFolderLinks)
{
    write_text(dir / "full/a.txt", "a");
    fs::create_directory(dir / "empty");
    fs::create_directory_symlink(dir / "full", dir / "link");
    ASSERT_TRUE(run(remove_dir(dir / "empty")));
    EXPECT_FALSE(fs::exists(dir / "empty"));
    ASSERT_TRUE(run(remove_dir(dir / "link")));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(korvel_testing::read_text(dir / "full/a.txt"), "a");

    struct Case {
        char const* name;
        Path path;
        std::string source;
    } const cases[] = {
        {"not empty", dir / "full", "Directory not empty (os error 39)"},
        {"missing", dir / "missing", "No such file or directory (os error 2)"},
        {"a file", dir / "full/a.txt", "Not a directory (os error 20)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(remove_dir(c.path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.path, c.source));
    }
    EXPECT_TRUE(fs::exists(dir / "full/a.txt"));
}

// ---- remove_dir_all ----

// A tree of files, nested folders, a link to a file and a link to a folder
// outside the tree.
void make_tree(Path const& root, Path const& outside)
{
    write_text(root / "a.txt", "a");
    write_text(root / "sub/b.txt", "b");
    write_text(root / "sub/deeper/c.txt", "c");
    fs::create_directory(root / "sub/empty");
    write_text(outside / "keep.txt", "keep");
    fs::create_directory_symlink(outside, root / "sub/outside-link");
    fs::create_symlink(outside / "keep.txt", root / "file-link");
}

TEST_F(Dir, RemoveDirAllRemovesLinksInsideButNeverTheirTargets)
{
    make_tree(dir / "tree", dir / "outside");
    ASSERT_TRUE(run(remove_dir_all(dir / "tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(korvel_testing::read_text(dir / "outside/keep.txt"), "keep");
}

TEST_F(Dir, RemoveDirAllGivenAFolderLinkRemovesOnlyTheLink)
{
    write_text(dir / "target/inner/x.txt", "x");
    fs::create_directory_symlink(dir / "target", dir / "link");
    fs::create_directory_symlink(dir / "vanished", dir / "dangling");
    ASSERT_TRUE(run(remove_dir_all((dir / "link").string() + "/")));
    ASSERT_TRUE(run(remove_dir_all(dir / "dangling")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dangling")));
    EXPECT_EQ(korvel_testing::read_text(dir / "target/inner/x.txt"), "x");
}

TEST_F(Dir, RemoveDirAllRefusesMissingPathsAndFiles)
{
    write_text(dir / "file.txt", "f");
    fs::create_symlink(dir / "file.txt", dir / "file-link");
    struct Case {
        char const* name;
        Path path;
        std::string source;
    } const cases[] = {
        {"missing", dir / "missing", "No such file or directory (os error 2)"},
        {"relative and missing", "no/such/folder", "No such file or directory (os error 2)"},
        {"a file", dir / "file.txt", "Not a directory (os error 20)"},
        {"a link to a file", dir / "file-link", "Not a directory (os error 20)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(remove_dir_all(c.path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), path_error(c.path, c.source));
    }
    EXPECT_EQ(korvel_testing::read_text(dir / "file.txt"), "f");
    EXPECT_TRUE(fs::is_symlink(dir / "file-link"));
}

TEST_F(Dir, RemoveDirAllRemovesReadOnlyFilesAndFoldersAsUnprivilegedUser)
{
    dir.open_to_everyone();
    auto root = dir / "tree";
    auto outside = dir / "outside";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        make_tree(root, outside);
        auto const read_only = fs::perms::owner_read | fs::perms::owner_exec;
        fs::permissions(root / "a.txt", fs::perms::owner_read);
        fs::permissions(root / "sub/deeper/c.txt", fs::perms::none);
        fs::permissions(root / "sub/deeper", read_only);
        fs::permissions(root / "sub/empty", read_only);
        fs::permissions(root / "sub", read_only);
        fs::permissions(root, read_only);
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = child.block_on(remove_dir_all(root));
        report(result ? std::string("ok") : result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, "ok");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(korvel_testing::read_text(outside / "keep.txt"), "keep");
}

TEST_F(Dir, RemoveDirAllFailurePartWayNamesTheRootAndKeepsTheRest)
{
    // A folder the walk cannot enter stops it; a second call after the cause
    // is gone finishes the job.
    dir.open_to_everyone();
    auto root = dir / "tree";
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        write_text(root / "sub/locked/x.txt", "x");
        fs::permissions(root / "sub/locked", fs::perms::none);
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto first = child.block_on(remove_dir_all(root));
        report(first ? std::string("ok") : first.error().display());
        fs::permissions(root / "sub/locked", fs::perms::owner_all);
        auto second = child.block_on(remove_dir_all(root));
        report(second ? std::string("|ok") : "|" + second.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.output, path_error(root, "Permission denied (os error 13)") + "|ok");
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(Dir, ConcurrentRemovalsOfOneTreeSkipWhatTheOtherRemoved)
{
    // Both walks meet entries the other has just removed; neither may fail on
    // one, though a walk that starts after the root is gone fails on the root.
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 50; ++j)
            write_text(dir / "tree" / std::to_string(i) / std::to_string(j), "x");
    std::vector<std::future<Result<void>>> futures;
    for (int i = 0; i < 4; ++i)
        futures.push_back(boost::asio::co_spawn(runtime.context(), remove_dir_all(dir / "tree"), boost::asio::use_future));
    int succeeded = 0;
    for (auto& future : futures) {
        auto result = future.get();
        if (result)
            ++succeeded;
        else
            EXPECT_EQ(result.error().display(), path_error(dir / "tree", "No such file or directory (os error 2)"));
    }
    EXPECT_GE(succeeded, 1);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST_F(Dir, NulInThePathIsInvalidInputBeforeAnySystemCall)
{
    Path const bad(std::string("a\0b", 3));
    Task<Result<void>> (*const operations[])(Path) = {create_dir_all, remove_dir, remove_dir_all, remove_file};
    for (auto operation : operations) {
        auto result = run(operation(bad));
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is_kind(IoErrorKind::InvalidInput));
    }
    auto listing = run(read_dir(bad));
    ASSERT_FALSE(listing);
    EXPECT_TRUE(listing.error().is_kind(IoErrorKind::InvalidInput));
}

} // namespace
} // namespace vellaio::file
