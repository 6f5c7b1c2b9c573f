#include "korvel_core/data_dir/choice.hpp"

#include "data_dir_support.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/unprivileged.hpp>

namespace korvel_core::settings::data_dir {
namespace {

using namespace data_dir_testing;

// One volume table for the free-space rules.
VolumeFacts volumes(std::vector<std::pair<Path, std::optional<std::uint64_t>>> table)
{
    auto shared = std::make_shared<decltype(table)>(std::move(table));
    return VolumeFacts{
        [shared] {
            std::vector<Path> mounts;
            for (auto const& [mount, free] : *shared)
                mounts.push_back(mount);
            return mounts;
        },
        [shared](Path const& mount) -> std::optional<std::uint64_t> {
            // The last entry for a mount point answers, as a later mount hides an earlier one.
            std::optional<std::uint64_t> answer;
            for (auto const& [candidate, free] : *shared)
                if (candidate == mount)
                    answer = free;
            return answer;
        }};
}

class DataDirChoice : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir temp;
};

TEST_F(DataDirChoice, TargetIsThePickedFolderWhenNamedKorvelOrEffectivelyEmpty)
{
    struct Case {
        char const* name;
        std::vector<std::string> entries;
        char const* picked;
        char const* target;
    };
    Case const cases[] = {
        {"missing folder", {}, "missing", "missing"},
        {"empty folder", {"."}, "empty", "empty"},
        {"Korvel holding data", {"world.dat"}, "Korvel", "Korvel"},
        {"korvel in lower case holding data", {"world.dat"}, "korvel", "korvel/Korvel"},
        {"clutter in any letter case", {"desktop.ini", "Thumbs.db", ".DS_Store"}, "clutter", "clutter"},
        {"drive-root clutter", {"System Volume Information/", "$RECYCLE.BIN/"}, "drive", "drive"},
        {"any other entry", {"desktop.ini", "notes.txt"}, "busy", "busy/Korvel"},
        {"a name that is not UTF-8", {"\xFF.bin"}, "odd", "odd/Korvel"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const picked = temp / c.picked;
        for (auto const& entry : c.entries) {
            if (entry == ".")
                fs::create_directories(picked);
            else if (entry.ends_with('/'))
                fs::create_directories(picked / entry);
            else
                write_text(picked / entry, "x");
        }
        EXPECT_EQ(run(resolve_data_dir_target(picked)), temp / c.target);
    }
}

TEST_F(DataDirChoice, IgnoredNamesAreComparedByteForByte)
{
    write_text(temp / "home/settings.json", "{}");
    std::vector<std::string> const ignored{"settings.json"};
    EXPECT_TRUE(run(is_effectively_empty(temp / "home", ignored)));
    write_text(temp / "home/Settings.json", "{}");
    EXPECT_FALSE(run(is_effectively_empty(temp / "home", ignored)));
}

TEST_F(DataDirChoice, ProbeLeavesNothingBehindButTheParentsItCreated)
{
    auto const fresh = temp / "parent/fresh";
    auto accepted = run(check_writable(fresh, volumes({})));
    ASSERT_TRUE(accepted) << accepted.error().display();
    EXPECT_EQ(*accepted, std::nullopt);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(temp / "parent"));

    fs::create_directories(temp / "existing");
    ASSERT_TRUE(run(check_writable(temp / "existing", volumes({}))));
    EXPECT_TRUE(fs::exists(temp / "existing"));
    EXPECT_FALSE(fs::exists(temp / "existing/.korvel_write_test"));
}

TEST_F(DataDirChoice, ReadOnlyTargetIsRefusedAndAFreshTargetIsGoneAgain)
{
    fs::create_directories(temp / "locked/existing");
    temp.open_to_everyone();
    fs::permissions(temp / "locked/existing", fs::perms(0555));
    fs::permissions(temp / "locked", fs::perms(0555));
    auto const outcome = korvel_testing::run_unprivileged([&](auto const& report) {
        korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 2});
        auto existing = runtime.block_on(check_writable(temp / "locked/existing", volumes({})));
        auto fresh = runtime.block_on(check_writable(temp / "locked/fresh", volumes({})));
        report((existing ? std::string("accepted") : existing.error().display()) + "\n" +
               (fresh ? std::string("accepted") : fresh.error().display()));
        return 0;
    });
    ASSERT_EQ(outcome.exit_code, 0);
    auto const existing = (temp / "locked/existing").string();
    auto const fresh = (temp / "locked/fresh").string();
    EXPECT_EQ(outcome.output, "Can't write to " + existing + ": An error occurred whilst accessing path '" + existing +
                                  "/.korvel_write_test': Permission denied (os error 13)\n" + "Couldn't create " + fresh +
                                  ": An error occurred whilst accessing path '" + fresh +
                                  "': Permission denied (os error 13)");
    EXPECT_FALSE(fs::exists(temp / "locked/fresh"));
}

TEST_F(DataDirChoice, FreeSpaceComesFromTheLongestMountPointThatOpensThePath)
{
    auto const table = volumes({{"/", 1}, {"/mnt", 2}, {"/mnt/games", 3}, {"/mnt/gam", 4}, {"/mnt/games", 5}});
    struct Case {
        char const* path;
        std::optional<std::uint64_t> free;
    };
    Case const cases[] = {
        {"/mnt/games/Korvel", 5}, // the later of two equal mount points
        {"/mnt/gamesx/Korvel", 2}, // "/mnt/games" does not open "/mnt/gamesx"
        {"/mnt/gam/", 4},
        {"/home/user", 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(free_space(c.path, table), c.free);
    }
    EXPECT_EQ(free_space("/home/user", volumes({{"/mnt", 2}})), std::nullopt);
    EXPECT_EQ(free_space("/mnt/x", volumes({{"/mnt", std::nullopt}})), std::nullopt);
}

TEST_F(DataDirChoice, LowSpaceWarningStartsBelowFiveBillionBytes)
{
    struct Case {
        char const* name;
        std::optional<std::uint64_t> free;
        std::optional<std::string> warning;
    };
    Case const cases[] = {
        {"4,999,999,999 bytes", 4'999'999'999ULL,
         "Only 5.0 GB free here. Minecraft, its libraries and a Java runtime need a few GB before you install anything."},
        {"4 GB", 4'000'000'000ULL,
         "Only 4.0 GB free here. Minecraft, its libraries and a Java runtime need a few GB before you install anything."},
        {"5,000,000,000 bytes", 5'000'000'000ULL, std::nullopt},
        {"unknown", std::nullopt, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(low_space_warning("/data/Korvel", volumes({{"/data", c.free}})), c.warning);
    }
    EXPECT_EQ(low_space_warning("/elsewhere", volumes({{"/data", 1}})), std::nullopt);

    auto accepted = run(validate_data_dir(temp / "small", volumes({{temp.path(), 4'000'000'000ULL}})));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->target, temp / "small");
    EXPECT_TRUE(accepted->warning && accepted->warning->starts_with("Only 4.0 GB free here."));
}

TEST_F(DataDirChoice, AFolderOfOtherFilesNeverBecomesTheDataFolder)
{
    write_text(temp / "Korvel/holiday.jpg", "photo");
    auto refused = run(validate_data_dir(temp / "Korvel", volumes({})));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              (temp / "Korvel").string() + " already holds other files. Pick an empty folder or one Brindlecourt made.");

    write_text(temp / "Ours/Korvel/user_data.db", "");
    auto ours = run(validate_data_dir(temp / "Ours/Korvel", volumes({})));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->target, temp / "Ours/Korvel");

    // A busy picked folder leads to its empty subfolder, which is accepted.
    auto sub = run(validate_data_dir(temp / "Ours", volumes({})));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->target, temp / "Ours/Korvel");
}

TEST(DataDirFormatSize, PowersOfAThousandWithOneDecimalBelowAHundred)
{
    struct Case {
        std::uint64_t bytes;
        char const* text;
    };
    Case const cases[] = {{0, "0 B"},           {999, "999 B"},          {1000, "1.0 KB"},     {2099, "2.1 KB"},
                          {99'949, "99.9 KB"},  {99'960, "100 KB"},      {250'000, "250 KB"},  {1'500'000, "1.5 MB"},
                          {5'000'000'000, "5.0 GB"}, {2'000'000'000'000'000, "2000 TB"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(storage::format_size(c.bytes), c.text);
    }
}

} // namespace
} // namespace korvel_core::settings::data_dir
