#include "vellaio/file/sweep.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using korvel_testing::write_text;

// ---- is_scratch_file_name ----

TEST(ScratchName, RecognisesTheShapeAndYieldsTheProcessId)
{
    struct Case {
        char const* name;
        std::optional<std::uint32_t> pid;
    } const cases[] = {
        // names the writer builds
        {".settings.json.812.2.tmp", 812},
        {".settings.json.4242.7.tmp", 4242},
        {".tmp.812.0.tmp", 812},
        // a "+" and leading zeros are accepted
        {".settings.json.+812.+2.tmp", 812},
        {".a.0012.003.tmp", 12},
        {".a.4294967295.18446744073709551615.tmp", 4294967295u},
        // an empty part
        {"..812.2.tmp", std::nullopt},
        {".a.5..tmp", std::nullopt},
        {".a..6.tmp", std::nullopt},
        // too few parts
        {".settings.812.tmp", std::nullopt},
        {".5.6.tmp", std::nullopt},
        {"..tmp", std::nullopt},
        // not numbers
        {".settings.json.812.x.tmp", std::nullopt},
        {".a.-5.6.tmp", std::nullopt},
        {".a.5.-6.tmp", std::nullopt},
        {".a.+.6.tmp", std::nullopt},
        {".a.5.+.tmp", std::nullopt},
        {".a.++5.6.tmp", std::nullopt},
        // out of range
        {".settings.json.4294967296.2.tmp", std::nullopt},
        {".a.1.18446744073709551616.tmp", std::nullopt},
        // the frame: leading dot, ending compared byte for byte
        {"settings.json.812.2.tmp", std::nullopt},
        {".settings.json.812.2.TMP", std::nullopt},
        {".a.5.6.tmp.bak", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_scratch_file_name(c.name), c.pid);
    }
}

TEST(ScratchName, StalenessStartsAtNineHundredWholeSeconds)
{
    auto const now = Clock::now();
    EXPECT_FALSE(is_stale_scratch_file(now - std::chrono::milliseconds(899'999), now));
    EXPECT_TRUE(is_stale_scratch_file(now - std::chrono::seconds(900), now));
    EXPECT_FALSE(is_stale_scratch_file(now + std::chrono::seconds(1), now));
}

// ---- sweep_temp_files ----

constexpr std::uint32_t OTHER_PID = 4242;
constexpr std::uint32_t OWN_PID = 7;

void set_modified(Path const& path, Clock::time_point when)
{
    auto const since = when.time_since_epoch();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec const times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class Sweep : public korvel_testing::RuntimeTest {
protected:
    // Every file is written at T; the clock of the sweep reads T + age.
    Clock::time_point const written = Clock::time_point(std::chrono::seconds(1'700'000'000));

    SweepEnvironment at_age(std::chrono::seconds age) const
    {
        auto const now = written + age;
        return SweepEnvironment{OWN_PID, [now] { return now; }};
    }

    Path scratch(std::string const& name, std::string_view content = "x")
    {
        auto path = dir / name;
        write_text(path, content);
        set_modified(path, written);
        return path;
    }

    korvel_testing::TempDir dir;
};

TEST_F(Sweep, RemovesOnlyStaleScratchFilesOfOtherProcesses)
{
    auto const stale = scratch(".a.json.4242.1.tmp");
    auto const own = scratch(".a.json.7.1.tmp");
    auto const plain = scratch("notes.txt");
    fs::create_directory(dir / ".dir.4242.2.tmp");
    fs::create_symlink(plain, dir / ".link.4242.3.tmp");

    ASSERT_TRUE(run(sweep_temp_files(dir.path(), at_age(std::chrono::seconds(899)))));
    EXPECT_TRUE(fs::exists(stale));

    ASSERT_TRUE(run(sweep_temp_files(dir.path(), at_age(std::chrono::seconds(900)))));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(plain));
    EXPECT_TRUE(fs::is_directory(dir / ".dir.4242.2.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / ".link.4242.3.tmp"));
}

TEST_F(Sweep, AFileWrittenInTheFutureStays)
{
    auto const future = scratch(".a.4242.1.tmp");
    set_modified(future, written + std::chrono::hours(1));
    ASSERT_TRUE(run(sweep_temp_files(dir.path(), at_age(std::chrono::hours(0)))));
    EXPECT_TRUE(fs::exists(future));
}

TEST_F(Sweep, SummarisesWhatItRemovedAndNothingWhenItRemovedNothing)
{
    korvel_testing::LogCapture capture("vellaio::file=info");
    scratch(".young.4242.1.tmp");
    ASSERT_TRUE(run(sweep_temp_files(dir.path(), at_age(std::chrono::seconds(10)))));
    fs::remove(dir / ".young.4242.1.tmp");
    ASSERT_TRUE(run(sweep_temp_files(dir / "missing", at_age(std::chrono::hours(1)))));
    EXPECT_TRUE(capture.lines().empty());

    scratch(".a.4242.1.tmp", std::string(10, 'a'));
    scratch(".b.4242.2.tmp", std::string(20, 'b'));
    ASSERT_TRUE(run(sweep_temp_files(dir.path(), at_age(std::chrono::hours(1)))));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("removed stale scratch files"));
    EXPECT_TRUE(capture.contains("files=2"));
    EXPECT_TRUE(capture.contains("bytes=30"));
    EXPECT_TRUE(capture.contains("dir=" + dir.path().string()));
}

TEST_F(Sweep, AFileThatCannotBeRemovedIsLoggedAndNotCounted)
{
    // In a sticky folder an unprivileged sweep may remove its own user's files
    // but not root's: one removal fails, the sweep goes on.
    fs::create_directory(dir / "sticky");
    fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
    dir.open_to_everyone();
    auto const folder = dir / "sticky";
    auto const locked = folder / ".locked.4242.9.tmp";
    write_text(locked, "root's");
    set_modified(locked, written);
    auto const environment = at_age(std::chrono::hours(1));
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        write_text(folder / ".a.4242.1.tmp", std::string(10, 'a'));
        write_text(folder / ".b.4242.2.tmp", std::string(20, 'b'));
        set_modified(folder / ".a.4242.1.tmp", written);
        set_modified(folder / ".b.4242.2.tmp", written);
        korvel_testing::LogCapture capture("vellaio::file=debug");
        korvel_common::Runtime child({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = child.block_on(sweep_temp_files(folder, environment));
        report(result ? std::string("ok") : result.error().display());
        for (auto const& line : capture.lines()) {
            if (line.find("could not remove") != std::string::npos || line.find("removed stale") != std::string::npos)
                report("\n" + line);
        }
        return 0;
    });
    if (!korvel_testing::running_as_root())
        GTEST_SKIP() << "needs root to set up a file the sweep may not remove";
    EXPECT_EQ(outcome.output.substr(0, 2), "ok");
    EXPECT_NE(outcome.output.find("could not remove stale scratch file: Operation not permitted (os error 1)"),
              std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("path=" + locked.string()), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("files=2"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("bytes=30"), std::string::npos) << outcome.output;
    EXPECT_TRUE(fs::exists(locked));
}

TEST_F(Sweep, AFolderThatCannotBeListedFailsNamingIt)
{
    write_text(dir / "not-a-folder", "f");
    auto result = run(sweep_temp_files(dir / "not-a-folder"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" + (dir / "not-a-folder").string() +
                                            "': Not a directory (os error 20)");
}

TEST_F(Sweep, TheRealEnvironmentNeverTouchesThisProcesssFiles)
{
    auto const own = scratch(".a." + std::to_string(::getpid()) + ".1.tmp");
    auto const other = scratch(".a." + std::to_string(::getpid() + 1) + ".1.tmp");
    ASSERT_TRUE(run(sweep_temp_files(dir.path())));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(other));
}

} // namespace
} // namespace vellaio::file
