#include "vellaio/file/atomic.hpp"

#include <korvel_platform/process.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <charconv>
#include <filesystem>
#include <unistd.h>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

std::string const PID = std::to_string(korvel_platform::current_process_id());

// The counter of a scratch name ".base.pid.counter.tmp".
std::uint64_t counter_of(Path const& scratch)
{
    auto const name = scratch.filename().string();
    auto const end = name.size() - 4;
    auto const start = name.rfind('.', end - 1) + 1;
    std::uint64_t value = 0;
    std::from_chars(name.data() + start, name.data() + end, value);
    return value;
}

std::vector<fs::path> entries(fs::path const& folder)
{
    std::vector<fs::path> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Atomic : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST(ScratchPath, TheFirstOfAProcessCarriesZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so no other test has taken from the counter yet.
    EXPECT_EXIT(
        {
            auto const first = scratch_path_for("/data/settings.json");
            std::exit(first == Path("/data/.settings.json." + PID + ".0.tmp") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ScratchPath, CounterAdvancesOncePerCall)
{
    auto const before = counter_of(scratch_path_for("a.txt"));
    for (int i = 0; i < 499; ++i)
        (void)scratch_path_for("b.txt");
    EXPECT_EQ(counter_of(scratch_path_for("c.txt")), before + 500);
}

TEST(ScratchPath, NameIsBuiltFromTheTargetsFileName)
{
    struct Case {
        char const* name;
        Path target;
        std::string parent;
        std::string base;
    };
    Case const cases[] = {
        {"absolute file", "/data/settings.json", "/data/", ".settings.json."},
        {"dots stay in the base", "/data/a.b.json", "/data/", ".a.b.json."},
        {"bare relative name", "notes.txt", "", ".notes.txt."},
        {"trailing separator", "dir/sub/", "dir/", ".sub."},
        {"root has no file name", "/", "", ".tmp."},
        {"empty path", "", "", ".tmp."},
        {"ends in ..", "a/..", "a/", ".tmp."},
        {"undecodable bytes", "d/bad\xFF.json", "d/", ".bad\xEF\xBF\xBD.json."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const scratch = scratch_path_for(c.target);
        auto const counter = std::to_string(counter_of(scratch));
        EXPECT_EQ(scratch.string(), c.parent + c.base + PID + "." + counter + ".tmp");
    }
}

TEST_F(Atomic, ReplacesTheTargetWithExactlyTheNewBytes)
{
    struct Case {
        char const* name;
        std::optional<std::string> before;
        std::string contents;
    };
    Case const cases[] = {
        {"new target", std::nullopt, "fresh"},
        {"existing target", "old content, longer", "new"},
        {"empty contents", "old", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "t.json");
        if (c.before)
            korvel_testing::write_text(dir / "t.json", *c.before);
        auto result = run(write_atomic(dir / "t.json", c.contents));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(korvel_testing::read_text(dir / "t.json"), c.contents);
        EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"t.json"});
    }
}

TEST_F(Atomic, AnUndecodableTargetNameKeepsItsOwnBytes)
{
    auto const target = dir / "bad\xFFname.json";
    ASSERT_TRUE(run(write_atomic(target, "x")));
    EXPECT_EQ(korvel_testing::read_text(target), "x");
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"bad\xFFname.json"});
}

TEST_F(Atomic, CreatesMissingFolders)
{
    ASSERT_TRUE(run(write_atomic(dir / "new/deep/file.bin", std::vector<std::uint8_t>{1, 2, 3})));
    EXPECT_EQ(fs::file_size(dir / "new/deep/file.bin"), 3u);
}

TEST_F(Atomic, BareRelativeTargetWorksInTheCurrentFolder)
{
    auto const previous = fs::current_path();
    fs::current_path(dir.path());
    auto result = run(write_atomic("notes.txt", "hello"));
    fs::current_path(previous);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(korvel_testing::read_text(dir / "notes.txt"), "hello");
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"notes.txt"});
}

TEST_F(Atomic, TheRootAsTargetFailsAtTheRenameAndCleansUp)
{
    // No file name and no parent: the scratch file is made in the current folder.
    auto const previous = fs::current_path();
    fs::current_path(dir.path());
    auto result = run(write_atomic("/", "x"));
    fs::current_path(previous);
    ASSERT_FALSE(result);
    auto const* failure = result.error().as<VellaIOError::PathIOError>();
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->path.starts_with(".tmp." + PID + ".")) << failure->path;
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(Atomic, AFileInPlaceOfTheParentFailsBeforeAnyScratchFile)
{
    korvel_testing::write_text(dir / "blocker", "a file");
    auto result = run(write_atomic(dir / "blocker/t.json", "x"));
    ASSERT_FALSE(result);
    // The folder creation's own error, naming the folder.
    auto const* failure = result.error().as<VellaIOError::PathIOError>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->path, (dir / "blocker").string());
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"blocker"});
}

TEST_F(Atomic, RenameRefusalNamesTheScratchPathAndKeepsTheTarget)
{
    struct Case {
        char const* name;
        void (*prepare)(fs::path const&);
    };
    Case const cases[] = {
        {"a folder in the target's place", [](fs::path const& t) { fs::create_directories(t / "inside"); }},
        {"a read-only target",
         [](fs::path const& t) {
             korvel_testing::write_text(t, "keep");
             fs::permissions(t, fs::perms::owner_read);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir local;
        auto const target = local / "t.json";
        c.prepare(target);
        auto result = run(write_atomic(target, "new"));
        ASSERT_FALSE(result);
        auto const* failure = result.error().as<VellaIOError::PathIOError>();
        ASSERT_NE(failure, nullptr);
        auto const scratch = fs::path(failure->path);
        EXPECT_EQ(scratch.parent_path(), local.path());
        EXPECT_TRUE(scratch.filename().string().starts_with(".t.json." + PID + ".")) << failure->path;
        EXPECT_EQ(entries(local.path()), std::vector<fs::path>{"t.json"});
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(korvel_testing::read_text(target), "keep");
            EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read);
        }
    }
}

TEST_F(Atomic, ScratchFileThatCannotBeCreatedIsNamed)
{
    fs::create_directory(dir / "sealed");
    korvel_testing::write_text(dir / "sealed/t.json", "keep");
    fs::permissions(dir / "sealed", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    dir.open_to_everyone();
    auto outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime({.worker_threads = 1, .max_blocking_threads = 2});
        auto result = runtime.block_on(write_atomic(dir / "sealed/t.json", "new"));
        if (result)
            return 1;
        report(result.error().display());
        return 0;
    });
    EXPECT_EQ(outcome.exit_code, 0);
    auto const prefix = "An error occurred whilst accessing path '" + (dir / "sealed/.t.json.").string();
    EXPECT_TRUE(outcome.output.starts_with(prefix)) << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with(".tmp': Permission denied (os error 13)")) << outcome.output;
    EXPECT_EQ(korvel_testing::read_text(dir / "sealed/t.json"), "keep");
}

TEST_F(Atomic, ALeftoverScratchFileIsTruncatedAndReused)
{
    // The next scratch name is predictable: the counter is taken once per call.
    auto const probe = scratch_path_for(dir / "t.json");
    auto const next = dir / (".t.json." + PID + "." + std::to_string(counter_of(probe) + 1) + ".tmp");
    korvel_testing::write_text(next, "a long leftover from an earlier process");
    ASSERT_TRUE(run(write_atomic(dir / "t.json", "new")));
    EXPECT_EQ(korvel_testing::read_text(dir / "t.json"), "new");
    EXPECT_FALSE(fs::exists(next));
}

TEST_F(Atomic, ConcurrentReplacementsEachLeaveACompleteFile)
{
    using namespace boost::asio::experimental::awaitable_operators;
    std::string const a(100000, 'a');
    std::string const b(100000, 'b');
    auto both = [&]() -> Task<std::tuple<Result<void>, Result<void>>> {
        auto first = write_atomic(dir / "t.bin", a);
        auto second = write_atomic(dir / "t.bin", b);
        co_return co_await (std::move(first) && std::move(second));
    };
    auto [first, second] = run(both());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    auto const content = korvel_testing::read_text(dir / "t.bin");
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"t.bin"});
}

} // namespace
} // namespace vellaio::file
