#include "vellaio/archive/tar.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace vellaio::archive {
namespace {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using korvel_testing::write_text;

class TarExtraction : public korvel_testing::RuntimeTest {
protected:
    // Runs GNU tar in the source folder; `options` come before the members.
    Path make_tar(std::string const& name, std::string const& options, std::string const& members)
    {
        auto const archive = dir / name;
        auto const command = "cd '" + (dir / "src").string() + "' && tar -czf '" + archive.string() + "' " + options + " " +
                             members + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return archive;
    }
    Path dest() const { return dir / "out"; }
    static unsigned mode_of(Path const& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    korvel_testing::TempDir dir;
};

TEST_F(TarExtraction, FilesFoldersAndLongNamesWithMaskedModes)
{
    auto const src = dir / "src";
    write_text(src / "a" / "f.txt", "inside a read-only folder");
    write_text(src / "bin" / "java", "#!/bin/sh\n");
    write_text(src / "bin" / "setuid", "s");
    write_text(src / "shared.txt", "w");
    std::string const long_name = std::string(120, 'n') + ".txt";
    write_text(src / "deep" / long_name, "pax path");
    ::chmod((src / "bin" / "java").c_str(), 0755);
    ::chmod((src / "bin" / "setuid").c_str(), 04755);
    ::chmod((src / "shared.txt").c_str(), 0666);
    ::chmod((src / "a").c_str(), 0555);
    auto archive = make_tar("t.tar.gz", "--format=pax", "a bin shared.txt deep");
    ::chmod((src / "a").c_str(), 0755);

    auto result = run(extract_tar_gz(archive, dest()));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(read_text(dest() / "a" / "f.txt"), "inside a read-only folder");
    EXPECT_EQ(mode_of(dest() / "a"), 0555u);
    EXPECT_EQ(mode_of(dest() / "bin" / "java"), 0755u);
    EXPECT_EQ(mode_of(dest() / "bin" / "setuid"), 0755u);
    EXPECT_EQ(mode_of(dest() / "shared.txt"), 0664u);
    EXPECT_EQ(read_text(dest() / "deep" / long_name), "pax path");
    ::chmod((dest() / "a").c_str(), 0755);
}

TEST_F(TarExtraction, ParentStepsAreSkippedAndRootsStripped)
{
    write_text(dir / "src" / "evil.txt", "evil");
    write_text(dir / "src" / "deeper.txt", "evil");
    write_text(dir / "src" / "abs.txt", "abs");
    write_text(dir / "src" / "keep.txt", "keep");
    auto archive = make_tar("p.tar.gz",
                            "-P --transform='s,^evil.txt$,../evil.txt,;s,^deeper.txt$,x/../../deeper.txt,;s,^abs.txt$,/abs/path.txt,'",
                            "evil.txt deeper.txt abs.txt keep.txt");
    ASSERT_TRUE(run(extract_tar_gz(archive, dest())));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "deeper.txt"));
    EXPECT_FALSE(fs::exists(dest() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dest() / "deeper.txt"));
    EXPECT_EQ(read_text(dest() / "abs" / "path.txt"), "abs");
    EXPECT_EQ(read_text(dest() / "keep.txt"), "keep");
}

TEST_F(TarExtraction, LinksLeavingTheDestinationAreRefused)
{
    struct Case {
        char const* name;
        char const* target;
    };
    for (auto const& c : {Case{"absolute", "/etc/passwd"}, Case{"escaping", "../../outside"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "src");
        fs::create_directories(dir / "src" / "sub");
        fs::create_symlink(c.target, dir / "src" / "sub" / "link");
        auto archive = make_tar(std::string(c.name) + ".tar.gz", "", "sub");
        auto const out = dest() / c.name;
        auto result = run(extract_tar_gz(archive, out));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(),
                  "symbolic link `sub/link` points outside of destination path: " + out.string());
        EXPECT_FALSE(fs::is_symlink(out / "sub" / "link"));
    }
}

TEST_F(TarExtraction, LinksInsideAreKeptAndNoEntryWritesThroughALink)
{
    auto const src = dir / "src";
    write_text(src / "real" / "lib.so", "lib");
    fs::create_symlink("real/lib.so", src / "alias.so");
    fs::create_symlink("real", src / "folder");
    write_text(src / "victim.txt", "from archive");
    auto archive = make_tar("l.tar.gz", "", "real alias.so folder victim.txt");

    fs::create_directories(dest());
    write_text(dir / "outside.txt", "keep");
    fs::create_symlink(dir / "outside.txt", dest() / "victim.txt");
    ASSERT_TRUE(run(extract_tar_gz(archive, dest())));
    EXPECT_EQ(fs::read_symlink(dest() / "alias.so"), "real/lib.so");
    EXPECT_EQ(read_text(dest() / "folder" / "lib.so"), "lib");
    EXPECT_FALSE(fs::is_symlink(dest() / "victim.txt"));
    EXPECT_EQ(read_text(dest() / "victim.txt"), "from archive");
    EXPECT_EQ(read_text(dir / "outside.txt"), "keep");
}

TEST_F(TarExtraction, FolderLinkPointingOutsideCannotCarryLaterEntries)
{
    // An archive can't place such a link itself; one already in the destination must not help.
    fs::create_directories(dest());
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dest() / "lib");
    write_text(dir / "src" / "lib" / "x.so", "x");
    auto archive = make_tar("o.tar.gz", "", "lib/x.so");
    auto result = run(extract_tar_gz(archive, dest()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "trying to unpack outside of destination path: " + dest().string());
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x.so"));
}

TEST_F(TarExtraction, LaterEntryOfTheSamePathReplacesTheEarlier)
{
    write_text(dir / "src" / "same.txt", "first version, longer");
    auto const archive = dir / "d.tar";
    auto const src = (dir / "src").string();
    ASSERT_EQ(std::system(("cd '" + src + "' && tar -cf '" + archive.string() + "' same.txt").c_str()), 0);
    write_text(dir / "src" / "same.txt", "second");
    ASSERT_EQ(std::system(("cd '" + src + "' && tar -rf '" + archive.string() + "' same.txt && gzip '" + archive.string() + "'").c_str()), 0);
    ASSERT_TRUE(run(extract_tar_gz(dir / "d.tar.gz", dest())));
    EXPECT_EQ(read_text(dest() / "same.txt"), "second");
}

TEST_F(TarExtraction, UnreadableArchivesFailWithTheReadersText)
{
    auto missing = run(extract_tar_gz(dir / "absent.tar.gz", dest()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(dest())); // the destination is made first

    write_text(dir / "bad.tar.gz", std::string("\x1f\x8b\x08\x00garbage that is not deflate", 31));
    auto bad = run(extract_tar_gz(dir / "bad.tar.gz", dest()));
    ASSERT_FALSE(bad);
    ASSERT_NE(bad.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_TRUE(bad.error().display().starts_with("failed to iterate over archive: ")) << bad.error().display();
}

} // namespace
} // namespace vellaio::archive
