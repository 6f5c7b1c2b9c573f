#include "vellaio/file/tempdir.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

// Points the system temporary folder somewhere for the life of the object.
class TempDirOverride {
public:
    explicit TempDirOverride(fs::path const& folder)
    {
        if (char const* old = std::getenv("TMPDIR"))
            m_previous = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempDirOverride()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_previous;
};

// "atmpd_" + 8-4-4-4-12 lowercase hex digits, the 13th digit 4, the 17th one of 8, 9, a, b.
bool is_v4_name(std::string_view name)
{
    constexpr std::string_view prefix = "atmpd_";
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 36)
        return false;
    auto const uuid = name.substr(prefix.size());
    int digits = 0;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        char const c = uuid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
            continue;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
        ++digits;
        if (digits == 13 && c != '4')
            return false;
        if (digits == 17 && std::string_view("89ab").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

class Tempdir : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir system_temp;
    TempDirOverride override_{system_temp.path()};
};

TEST_F(Tempdir, FolderIsNewEmptyAndNamedWithAVersion4Uuid)
{
    auto first = run(tempdir());
    ASSERT_TRUE(first) << first.error().display();
    auto second = run(tempdir());
    ASSERT_TRUE(second);
    EXPECT_NE(first->path(), second->path());
    for (auto const* folder : {&*first, &*second}) {
        EXPECT_EQ(folder->path().parent_path(), system_temp.path());
        EXPECT_TRUE(fs::is_directory(folder->path()));
        EXPECT_TRUE(fs::is_empty(folder->path()));
        EXPECT_TRUE(is_v4_name(folder->path().filename().string())) << folder->path();
        // Only we may look into it: the system temporary folder is shared.
        EXPECT_EQ(fs::status(folder->path()).permissions(), fs::perms::owner_all);
    }
}

TEST_F(Tempdir, LastReleaseDeletesEverythingButWhatLinksPointTo)
{
    korvel_testing::TempDir outside;
    korvel_testing::write_text(outside / "precious.txt", "keep me");
    fs::path path;
    std::optional<TempFolder> copy;
    {
        auto folder = run(tempdir());
        ASSERT_TRUE(folder);
        path = folder->path();
        korvel_testing::write_text(path / "a.txt", "a");
        korvel_testing::write_text(path / "sub/deeper/b.txt", "b");
        korvel_testing::write_text(path / "ro/c.txt", "c");
        fs::permissions(path / "ro/c.txt", fs::perms::owner_read);
        fs::permissions(path / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directory_symlink(outside.path(), path / "link-out");
        fs::create_symlink(outside / "precious.txt", path / "sub/file-link");
        copy = *folder;
    }
    // The copy still holds the folder.
    EXPECT_TRUE(fs::exists(path / "a.txt"));
    copy.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(korvel_testing::read_text(outside / "precious.txt"), "keep me");
    EXPECT_TRUE(fs::is_directory(outside.path()));
}

TEST_F(Tempdir, ReleaseOnAnotherThreadDeletesTheFolder)
{
    auto folder = run(tempdir());
    ASSERT_TRUE(folder);
    auto const path = folder->path();
    std::thread([held = std::move(*folder)] {}).join();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Tempdir, MissingSystemTemporaryFolderIsAnInvalidDirectory)
{
    TempDirOverride missing(system_temp / "not-there");
    auto result = run(tempdir());
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<VellaIOError::TempFileError>(), nullptr);
    EXPECT_EQ(result.error().display(), "Temporary file error: An invalid directory was specified");
    EXPECT_FALSE(fs::exists(system_temp / "not-there"));
}

TEST_F(Tempdir, AFileAsSystemTemporaryFolderIsAnInvalidDirectory)
{
    korvel_testing::write_text(system_temp / "file", "x");
    TempDirOverride file(system_temp / "file");
    auto result = run(tempdir());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Temporary file error: An invalid directory was specified");
}

TEST_F(Tempdir, ALinkToAFolderCountsAsAFolder)
{
    fs::create_directory(system_temp / "real");
    fs::create_directory_symlink(system_temp / "real", system_temp / "via-link");
    TempDirOverride linked(system_temp / "via-link");
    auto result = run(tempdir());
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(fs::is_directory(system_temp / "real" / result->path().filename()));
}

} // namespace
} // namespace vellaio::file
