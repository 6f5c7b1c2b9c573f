#include "korvel_core/disable_warnings.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <gtest/gtest.h>

namespace korvel_core::disable_warnings {
namespace {

using korvel_common::Task;

TEST(DisableWarnings, OnlyMarkdownFilesDirectlyUnderThePrefixAreAccepted)
{
    struct Case {
        char const* path;
        std::optional<std::string> name;
    };
    Case const cases[] = {
        {"/korvel/bundles/disable-warnings/a.md", "a.md"},
        {"/korvel/bundles/disable-warnings/.md", std::nullopt},
        {"/korvel/bundles/disable-warnings/a/b.md", std::nullopt},
        {"/korvel/bundles/disable-warnings/x..md", std::nullopt},
        {"/korvel/bundles/disable-warnings/a\\b.md", std::nullopt},
        {"/korvel/bundles/disable-warnings/a.md?x", std::nullopt},
        {"/korvel/bundles/disable-warnings/a#b.md", std::nullopt},
        {"/korvel/bundles/disable-warnings/a.txt", std::nullopt},
        {"/korvel/bundles/disable-warnings/A.MD", std::nullopt},
        {"/korvel/bundles/other/a.md", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(warning_file_name(c.path), c.name);
    }
}

class FetchWarningsTest : public korvel_testing::RuntimeTest {
protected:
    FetchCached fake()
    {
        return [this](std::string url, std::filesystem::path cache) -> Task<CoreResult<std::optional<std::string>>> {
            requested.push_back(url);
            caches.push_back(cache);
            auto it = bodies.find(url);
            if (it == bodies.end())
                co_return std::optional<std::string>();
            co_return it->second;
        };
    }
    CoreFolders folders{"/home/u", "/data"};
    settings::ApiConfig config = [] {
        settings::ApiConfig c;
        c.data_host_url = "https://meta.test";
        return c;
    }();
    std::map<std::string, std::optional<std::string>> bodies;
    std::vector<std::string> requested;
    std::vector<std::filesystem::path> caches;
};

TEST_F(FetchWarningsTest, SharedDocumentsAreFetchedOnceAndUnusableOnesLeftOut)
{
    bodies["https://meta.test/korvel/bundles/disable-warnings.json"] = R"({"mods": {
        "sodium": "/korvel/bundles/disable-warnings/perf.md",
        "lithium": {"message": "/korvel/bundles/disable-warnings/perf.md"},
        "blank": "/korvel/bundles/disable-warnings/blank.md",
        "outside": "/korvel/bundles/other/x.md",
        "missing": "/korvel/bundles/disable-warnings/missing.md"
    }})";
    bodies["https://meta.test/korvel/bundles/disable-warnings/perf.md"] = "\n  Keep this on.\n";
    bodies["https://meta.test/korvel/bundles/disable-warnings/blank.md"] = " \n\t ";
    korvel_testing::LogCapture capture("warn");
    auto result = run(fetch_disable_warnings(folders, config, fake()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (std::map<std::string, std::string>{{"lithium", "Keep this on."}, {"sodium", "Keep this on."}}));
    EXPECT_EQ(std::ranges::count(requested, "https://meta.test/korvel/bundles/disable-warnings/perf.md"), 1);
    EXPECT_EQ(caches.front(), "/data/metadata/caches/disable-warnings.json");
    EXPECT_EQ(caches.back(), "/data/metadata/caches/disable-warnings/perf.md");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "korvel_core::disable_warnings: disable warning is unavailable "
                                   "and not cached path=/korvel/bundles/disable-warnings/missing.md",
                                   "korvel_core::disable_warnings: ignoring disable warning "
                                   "outside /korvel/bundles/disable-warnings/ path=/korvel/bundles/other/x.md",
                               }));
}

TEST_F(FetchWarningsTest, ManifestProblemsFailTheWholeOperation)
{
    auto nothing = run(fetch_disable_warnings(folders, config, fake()));
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().display(), "invalid settings profile: disable warnings are unavailable and not cached");

    bodies["https://meta.test/korvel/bundles/disable-warnings.json"] = R"({"mods": {"a": 5}})";
    auto unreadable = run(fetch_disable_warnings(folders, config, fake()));
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().kind(), CoreError::Kind::RequestError);

    bodies["https://meta.test/korvel/bundles/disable-warnings.json"] = "{}";
    auto empty = run(fetch_disable_warnings(folders, config, fake()));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace korvel_core::disable_warnings
