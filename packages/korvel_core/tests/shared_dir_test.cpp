#include "korvel_core/game/shared_dir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvel_core::game::shared_dir {
namespace {

struct Entry {
    std::string path;
};

TEST(SharedDirNames, ManifestPathsAddWhatFollowsTheFolderExactly)
{
    struct Case {
        char const* name;
        std::vector<Entry> entries;
        NameSet expected;
    };
    Case const cases[] = {
        // selected
        {"direct child", {{"mods/b.jar"}}, {"seed", "b.jar"}},
        {"nested path", {{"mods/extra/a.jar"}}, {"seed", "extra/a.jar"}},
        {"folder and slash adds the empty name", {{"mods/"}}, {"seed", ""}},
        // passed over
        {"folder alone", {{"mods"}}, {"seed"}},
        {"other letter case", {{"Mods/a.jar"}}, {"seed"}},
        {"backslash is no separator", {{"mods\\a.jar"}}, {"seed"}},
        {"longer folder name", {{"modsx/a.jar"}}, {"seed"}},
        {"rooted", {{"/mods/a.jar"}}, {"seed"}},
        {"folder deeper down", {{"resourcepacks/mods/a.jar"}}, {"seed"}},
        {"no entries", {}, {"seed"}},
        // sets keep one copy
        {"duplicates once", {{"mods/a.jar"}, {"mods/a.jar"}}, {"seed", "a.jar"}},
        {"already known", {{"mods/seed"}}, {"seed"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        NameSet names{"seed"};
        add_manifest_paths_under_folder(names, c.entries, "mods");
        EXPECT_EQ(names, c.expected);
    }
}

} // namespace
} // namespace korvel_core::game::shared_dir
