#include "vellaio/file/atomic.hpp"

#include <korvel_common/join.hpp>
#include <korvel_platform/process.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <korvel_testing/unprivileged.hpp>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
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
        co_return co_await korvel_common::on_strand(std::move(first) && std::move(second));
    };
    auto [first, second] = run(both());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    auto const content = korvel_testing::read_text(dir / "t.bin");
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"t.bin"});
}


// Sets the process umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }
    Umask(Umask const&) = delete;
    Umask& operator=(Umask const&) = delete;

private:
    mode_t m_previous;
};

unsigned mode_of(fs::path const& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

AtomicWriteOptions with_mode(fs::perms mode) { return AtomicWriteOptions{.mode = mode}; }

TEST_F(Atomic, AGivenModeIsExactWhateverTheUmask)
{
    struct Case {
        char const* name;
        mode_t umask;
        fs::perms mode;
        unsigned expected;
    };
    Case const cases[] = {
        {"private file, usual umask", 022, fs::perms::owner_read | fs::perms::owner_write, 0600},
        {"the umask does not narrow it", 077, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, 0640},
        {"no umask does not widen it", 0, fs::perms::owner_read | fs::perms::owner_write, 0600},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Umask mask(c.umask);
        fs::remove(dir / "secret.json");
        auto result = run(write_atomic(dir / "secret.json", "token", with_mode(c.mode)));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(mode_of(dir / "secret.json"), c.expected);
        EXPECT_EQ(korvel_testing::read_text(dir / "secret.json"), "token");
        EXPECT_EQ(entries(dir.path()), std::vector<fs::path>{"secret.json"});
    }
}

TEST_F(Atomic, WithoutAModeTheFileGetsTheUmasksDefault)
{
    Umask mask(027);
    ASSERT_TRUE(run(write_atomic(dir / "plain.json", "x")));
    EXPECT_EQ(mode_of(dir / "plain.json"), 0640u);
}

TEST_F(Atomic, AGivenModeReplacesAnOpenLeftoverInsteadOfWritingIntoIt)
{
    // A leftover readable by everyone, held open by someone before the write.
    auto const probe = scratch_path_for(dir / "t.json");
    auto const next = dir / (".t.json." + PID + "." + std::to_string(counter_of(probe) + 1) + ".tmp");
    korvel_testing::write_text(next, "old");
    fs::permissions(next, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    int const reader = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    ASSERT_TRUE(run(write_atomic(dir / "t.json", "secret", with_mode(fs::perms::owner_read | fs::perms::owner_write))));
    EXPECT_EQ(korvel_testing::read_text(dir / "t.json"), "secret");
    EXPECT_EQ(mode_of(dir / "t.json"), 0600u);
    char seen[16] = {};
    auto const n = ::pread(reader, seen, sizeof seen, 0);
    ::close(reader);
    EXPECT_EQ(std::string(seen, n > 0 ? static_cast<std::size_t>(n) : 0), "old");
}

TEST_F(Atomic, AGivenModeNeverFollowsALinkAtTheScratchPath)
{
    korvel_testing::write_text(dir / "elsewhere", "untouched");
    auto const probe = scratch_path_for(dir / "t.json");
    auto const next = dir / (".t.json." + PID + "." + std::to_string(counter_of(probe) + 1) + ".tmp");
    fs::create_symlink(dir / "elsewhere", next);

    ASSERT_TRUE(run(write_atomic(dir / "t.json", "secret", with_mode(fs::perms::owner_read | fs::perms::owner_write))));
    EXPECT_EQ(korvel_testing::read_text(dir / "t.json"), "secret");
    EXPECT_EQ(korvel_testing::read_text(dir / "elsewhere"), "untouched");
    EXPECT_EQ(entries(dir.path()), (std::vector<fs::path>{"elsewhere", "t.json"}));
}

TEST_F(Atomic, FailuresNameTheTargetWhenAsked)
{
    AtomicWriteOptions const name_the_target{.failure_path = FailurePath::Target};
    struct Case {
        char const* name;
        void (*prepare)(fs::path const&);
        char const* target;
    };
    Case const cases[] = {
        {"the folder cannot be created", [](fs::path const& d) { korvel_testing::write_text(d / "blocker", "a file"); },
         "blocker/t.json"},
        {"the rename is refused", [](fs::path const& d) { fs::create_directories(d / "t.json" / "inside"); }, "t.json"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::TempDir local;
        c.prepare(local.path());
        auto const target = local / c.target;
        auto async = run(write_atomic(target, "x", name_the_target));
        auto blocking = write_atomic_blocking(target, "x", name_the_target);
        for (auto const* result : {&async, &blocking}) {
            ASSERT_FALSE(*result);
            auto const* failure = result->error().as<VellaIOError::PathIOError>();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->path, target.string());
        }
        EXPECT_EQ(async.error().display(), blocking.error().display());
    }
}

TEST_F(Atomic, TheBlockingFormReplacesAndFailsLikeTheOperation)
{
    ASSERT_TRUE(write_atomic_blocking(dir / "new/deep/t.json", "first"));
    ASSERT_TRUE(write_atomic_blocking(dir / "new/deep/t.json", std::string_view("second")));
    EXPECT_EQ(korvel_testing::read_text(dir / "new/deep/t.json"), "second");
    EXPECT_EQ(entries(dir / "new/deep"), std::vector<fs::path>{"t.json"});

    // The folder creation's own error, naming the folder.
    korvel_testing::write_text(dir / "blocker", "a file");
    auto blocked = write_atomic_blocking(dir / "blocker/t.json", "x");
    ASSERT_FALSE(blocked);
    auto const* folder_failure = blocked.error().as<VellaIOError::PathIOError>();
    ASSERT_NE(folder_failure, nullptr);
    EXPECT_EQ(folder_failure->path, (dir / "blocker").string());

    // A refused rename names the scratch path and leaves no scratch file.
    fs::create_directories(dir / "taken/t.json/inside");
    auto refused = write_atomic_blocking(dir / "taken/t.json", "x");
    ASSERT_FALSE(refused);
    auto const* rename_failure = refused.error().as<VellaIOError::PathIOError>();
    ASSERT_NE(rename_failure, nullptr);
    EXPECT_TRUE(fs::path(rename_failure->path).filename().string().starts_with(".t.json." + PID + "."))
        << rename_failure->path;
    EXPECT_EQ(entries(dir / "taken"), std::vector<fs::path>{"t.json"});
}

} // namespace
} // namespace vellaio::file
