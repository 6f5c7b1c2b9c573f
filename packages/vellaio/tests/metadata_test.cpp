#include "vellaio/file/metadata.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <unordered_set>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

class Metadata : public korvel_testing::RuntimeTest {
protected:
    Metadata()
    {
        korvel_testing::write_text(dir / "file.txt", "twelve bytes");
        fs::create_directory(dir / "folder");
        fs::create_symlink(dir / "file.txt", dir / "link-to-file");
        fs::create_directory_symlink(dir / "folder", dir / "link-to-folder");
        fs::create_symlink(dir / "missing", dir / "dangling");
    }
    korvel_testing::TempDir dir;
};

TEST_F(Metadata, KindRuleTakesLinkBeforeDirectoryBeforeFile)
{
    EXPECT_EQ(kind_from_attributes(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0xA0000003),
              FileKind::Link);
    // A reparse point whose tag lacks the name-surrogate bit is not a link.
    EXPECT_EQ(kind_from_attributes(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0x80000017),
              FileKind::Directory);
    EXPECT_EQ(kind_from_attributes(FILE_ATTRIBUTE_REPARSE_POINT, 0x80000017), FileKind::File);
    EXPECT_EQ(kind_from_attributes(FILE_ATTRIBUTE_READONLY, 0), FileKind::File);
}

TEST_F(Metadata, ExistenceFollowsLinksAndMissingFoldersAreNo)
{
    struct Case {
        char const* name;
        Path path;
        bool exists;
    };
    Case const cases[] = {
        {"file", dir / "file.txt", true},
        {"folder", dir / "folder", true},
        {"link to a file", dir / "link-to-file", true},
        {"dangling link", dir / "dangling", false},
        {"missing file", dir / "nope", false},
        {"inside a missing folder", dir / "no-folder/nope", false},
        {"below a file", dir / "file.txt/nope", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(try_exists(c.path));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(*result, c.exists);
    }
}

TEST_F(Metadata, ExistenceFailsWhenTheQuestionCannotBeAnswered)
{
    fs::create_symlink(dir / "loop-b", dir / "loop-a");
    fs::create_symlink(dir / "loop-a", dir / "loop-b");
    auto loop = run(try_exists(dir / "loop-a"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().display(), "An error occurred whilst accessing path '" + (dir / "loop-a").string() +
                                          "': Too many levels of symbolic links (os error 40)");

    auto nul = run(try_exists(Path(std::string("a\0b", 3))));
    ASSERT_FALSE(nul);
    ASSERT_NE(nul.error().as<VellaIOError::PathIOError>(), nullptr);
    EXPECT_TRUE(nul.error().is_kind(IoErrorKind::InvalidInput));
}

TEST_F(Metadata, ExistenceOfAnUnreachableEntryIsAnError)
{
    fs::create_directory(dir / "closed");
    korvel_testing::write_text(dir / "closed/inner", "x");
    fs::permissions(dir / "closed", fs::perms::none);
    dir.open_to_everyone();
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = runtime.block_on(try_exists(dir / "closed/inner"));
        if (result) {
            report("answered");
            return 1;
        }
        report(result.error().display());
        return result.error().is_kind(IoErrorKind::PermissionDenied) ? 0 : 2;
    });
    fs::permissions(dir / "closed", fs::perms::owner_all);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "An error occurred whilst accessing path '" + (dir / "closed/inner").string() +
                                  "': Permission denied (os error 13)");
}

TEST_F(Metadata, StatFollowsLinksAndSymlinkMetadataDoesNot)
{
    struct Case {
        char const* name;
        Path path;
        FileKind followed;
        FileKind itself;
    };
    Case const cases[] = {
        {"file", dir / "file.txt", FileKind::File, FileKind::File},
        {"folder", dir / "folder", FileKind::Directory, FileKind::Directory},
        {"link to a file", dir / "link-to-file", FileKind::File, FileKind::Link},
        {"link to a folder", dir / "link-to-folder", FileKind::Directory, FileKind::Link},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto followed = run(stat(c.path));
        ASSERT_TRUE(followed) << followed.error().display();
        EXPECT_EQ(followed->kind, c.followed);
        auto itself = run(symlink_metadata(c.path));
        ASSERT_TRUE(itself) << itself.error().display();
        EXPECT_EQ(itself->kind, c.itself);
    }
    auto through_link = run(stat(dir / "link-to-file"));
    EXPECT_EQ(through_link->size, 12u);
    auto link = run(symlink_metadata(dir / "link-to-file"));
    EXPECT_EQ(link->attributes & FILE_ATTRIBUTE_REPARSE_POINT, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(link->reparse_tag, IO_REPARSE_TAG_SYMLINK);
    auto dangling = run(symlink_metadata(dir / "dangling"));
    ASSERT_TRUE(dangling);
    EXPECT_TRUE(dangling->is_link());
}

TEST_F(Metadata, ModifiedTimeAndReadOnlyFlagComeFromTheFile)
{
    auto const when = fs::file_time_type::clock::now() - std::chrono::hours(3);
    fs::last_write_time(dir / "file.txt", when);
    fs::permissions(dir / "file.txt", fs::perms::owner_read | fs::perms::group_read);
    auto record = run(stat(dir / "file.txt"));
    ASSERT_TRUE(record);
    auto const age = std::chrono::system_clock::now() - record->modified;
    EXPECT_GT(age, std::chrono::minutes(179));
    EXPECT_LT(age, std::chrono::minutes(181));
    EXPECT_TRUE(record->is_read_only());
}

TEST_F(Metadata, StatNamesNoPathAndSymlinkMetadataDoes)
{
    auto const missing = dir / "nope";
    auto followed = run(stat(missing));
    ASSERT_FALSE(followed);
    ASSERT_NE(followed.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(followed.error().display(), "No such file or directory (os error 2)");
    // A dangling link, followed, is missing too.
    auto through = run(stat(dir / "dangling"));
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().display(), "No such file or directory (os error 2)");

    auto itself = run(symlink_metadata("relative/nope"));
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().display(),
              "An error occurred whilst accessing path 'relative/nope': No such file or directory (os error 2)");

    auto nul = run(stat(Path(std::string("a\0b", 3))));
    ASSERT_FALSE(nul);
    ASSERT_NE(nul.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_TRUE(nul.error().is_kind(IoErrorKind::InvalidInput));
}

TEST_F(Metadata, FileIdIsEqualExactlyForTheSameFile)
{
    fs::create_hard_link(dir / "file.txt", dir / "hard-link");
    fs::copy_file(dir / "file.txt", dir / "copy.txt");
    auto original = run(file_id(dir / "file.txt"));
    ASSERT_TRUE(original) << original.error().display();
    EXPECT_EQ(*run(file_id(dir / "hard-link")), *original);
    EXPECT_EQ(*run(file_id(dir / "link-to-file")), *original);
    EXPECT_EQ(*run(file_id(dir / "folder/../file.txt")), *original);
    auto copy = run(file_id(dir / "copy.txt"));
    ASSERT_TRUE(copy);
    EXPECT_NE(*copy, *original);
    std::unordered_set<FileId> counted{*original, *run(file_id(dir / "hard-link")), *copy};
    EXPECT_EQ(counted.size(), 2u);
}

TEST_F(Metadata, FileIdRefusesAFolderAndAMissingFile)
{
    auto folder = run(file_id(dir / "folder"));
    ASSERT_FALSE(folder);
    ASSERT_NE(folder.error().as<VellaIOError::PathIOError>(), nullptr);
    EXPECT_EQ(folder.error().display(), "An error occurred whilst accessing path '" + (dir / "folder").string() +
                                            "': Is a directory (os error 21)");
    auto missing = run(file_id(dir / "dangling"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "An error occurred whilst accessing path '" + (dir / "dangling").string() +
                                             "': No such file or directory (os error 2)");
}

TEST_F(Metadata, FileIdNeedsReadAccess)
{
    fs::permissions(dir / "file.txt", fs::perms::none);
    dir.open_to_everyone();
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = runtime.block_on(file_id(dir / "file.txt"));
        if (result)
            return 1;
        report(result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.output, "An error occurred whilst accessing path '" + (dir / "file.txt").string() +
                                  "': Permission denied (os error 13)");
}

} // namespace
} // namespace vellaio::file
