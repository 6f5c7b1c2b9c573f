#include "korvel_java/locate/locate.hpp"

#include "support/java_fixtures.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_java::locate {
namespace {

using namespace korvel_java::testing;

class LocateTest : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(LocateTest, FindsEachRuntimeOnceByItsResolvedPathAndSortsBestFirst)
{
    auto const root = std::filesystem::canonical(dir.path());
    auto const jdk17 = make_fake_runtime(root / "jvm" / "jdk-17", "17.0.2", true);
    auto const jre17 = make_fake_runtime(root / "jvm" / "jre-17", "17.0.10", false);
    auto const jdk21 = make_fake_runtime(root / "opt" / "jdk-21", "21.0.1", true);
    // Links directly below a root are skipped; they would only repeat a runtime.
    std::filesystem::create_directory_symlink(root / "jvm" / "jdk-17", root / "jvm" / "current");
    // Only one level below a root is searched.
    make_fake_runtime(root / "jvm" / "bundle" / "jre", "8", false);
    // A folder where the executable should be passes the search, fails the probe.
    std::filesystem::create_directories(root / "jvm" / "broken" / "bin" / "java");
    // PATH reaches jdk-21 through a link named java in a bin folder of its own.
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_symlink(jdk21, root / "bin" / "java");
    // The launcher's own runtime keeps the archive's single top folder.
    auto const managed = make_fake_runtime(root / "java" / "zulu17" / "zulu17-linux_x64", "17.0.2", false);
    std::filesystem::create_directories(root / "java" / "zulu17.extracting" / "bin");

    SearchRoots search;
    search.roots = {root / "jvm", root / "missing-root"};
    search.launcher_runtimes = root / "java";
    search.java_home = (root / "jvm" / "jdk-17").string() + "/";
    search.path = fmt::format(":{}:relative/bin:{}:.:", (root / "jvm" / "jdk-17" / "bin").string(), (root / "bin").string());

    auto candidates = internal_locate_java(search);
    std::ranges::sort(candidates);
    std::vector<Path> expected{jdk17, jre17, root / "jvm" / "broken" / "bin" / "java", jdk21, managed};
    std::ranges::sort(expected);
    EXPECT_EQ(candidates, expected);

    korvel_testing::LogCapture log("warn");
    auto located = run(locate_java(search));
    ASSERT_TRUE(located.has_value());
    std::vector<Path> order;
    for (auto const& runtime : *located)
        order.push_back(runtime.path);
    // JDKs first, then the higher major, then the higher version numbers.
    EXPECT_EQ(order, (std::vector<Path>{jdk21, jdk17, jre17, managed}));
    EXPECT_TRUE(log.contains(fmt::format("java installation at '{}' is not valid",
                                         (root / "jvm" / "broken" / "bin" / "java").string())));
}

TEST_F(LocateTest, NothingToFindIsAnEmptyList)
{
    korvel_testing::LogCapture log("debug");
    SearchRoots search;
    search.roots = {dir / "none"};
    auto located = run(locate_java(search));
    ASSERT_TRUE(located.has_value());
    EXPECT_TRUE(located->empty());
    EXPECT_TRUE(log.contains("located Java runtimes"));
}

TEST(CompareLocated, JdkThenMajorThenVersionNumbers)
{
    using Report = checker::JavaProbeReport;
    EXPECT_TRUE(compare_located(Report{"17.0.1", "", "", true}, Report{"17.0.9", "", "", false}) > 0);
    EXPECT_TRUE(compare_located(Report{"21", "", "", true}, Report{"1.8.0_402", "", "", true}) > 0);
    EXPECT_TRUE(compare_located(Report{"17.0.10", "", "", true}, Report{"17.0.2", "", "", true}) > 0);
    EXPECT_TRUE(compare_located(Report{"x", "", "", true}, Report{"8", "", "", true}) < 0);
}

} // namespace
} // namespace korvel_java::locate
