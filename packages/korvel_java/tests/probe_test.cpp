#include "korvel_java/checker/probe.hpp"

#include "korvel_java/data/version.hpp"
#include "support/java_fixtures.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <csignal>
#include <cstdlib>

namespace korvel_java::checker {
namespace {

using namespace korvel_java::testing;

class ProbeTest : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(ProbeTest, RealOpenJdk17ReportsItsVersionVendorArchitectureAndCompiler)
{
    Path const java = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";
    if (!std::filesystem::exists(java))
        GTEST_SKIP() << "no OpenJDK 17 on this machine";
    auto report = run(check_java_runtime(java.string()));
    ASSERT_TRUE(report.has_value()) << report.error().display();
    EXPECT_EQ(data::parse_java_major(report->version).value_or(0), 17u);
    EXPECT_EQ(report->vendor, "Debian");
    EXPECT_EQ(report->os_arch, "amd64");
    EXPECT_TRUE(report->is_jdk);
}

TEST_F(ProbeTest, FakeRuntimesGiveTheProbesOutcome)
{
    struct Case {
        char const* name;
        ProbeScript script;
        // Either the report or the error text (with {} for the executable).
        std::optional<JavaProbeReport> report;
        std::string error;
    };
    std::string const awt_lines = "java.awt=true\njava.awt.natives=true\njava.awt.link=true\n";
    Case const cases[] = {
        {"crlf line endings", {good_probe_output("1.8.0_402", "Azul Systems, Inc.", false, "\r\n")},
         JavaProbeReport{"1.8.0_402", "Azul Systems, Inc.", "amd64", false}, ""},
        {"no vendor and no architecture", {"java.version=17.0.2\n" + awt_lines},
         JavaProbeReport{"17.0.2", "unknown", "unknown", false}, ""},
        {"split at the first equals sign, later key wins, upper-case TRUE",
         {"java.version=11\njava.vendor=A=B\nno equals here\njava.version=21.0.1\njava.awt=TRUE\n"
          "java.awt.natives=True\njava.jdk=true"},
         JavaProbeReport{"21.0.1", "A=B", "unknown", true}, ""},
        {"exit code 1 with good output", {good_probe_output("17.0.9"), "", 1},
         JavaProbeReport{"17.0.9", "Fake Vendor", "amd64", true}, ""},
        {"empty version is still a report", {"java.version=\n" + awt_lines}, JavaProbeReport{"", "unknown", "unknown", false},
         ""},
        {"output on stderr only", {"", "  Error: UnsupportedClassVersionError\n", 1}, std::nullopt,
         "selected path is not a valid java installation: {}"},
        {"no usable awt natives", {"java.version=17\njava.awt=true\njava.awt.natives=false\njava.awt.link=true\n"},
         std::nullopt,
         "java installation at '{}' has no usable java.awt (the java.desktop module or its native libraries are missing)"},
        {"true followed by a space is not true", {"java.version=17\njava.awt=true \njava.awt.natives=true\n"},
         std::nullopt,
         "java installation at '{}' has no usable java.awt (the java.desktop module or its native libraries are missing)"},
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const java = make_fake_runtime(dir / std::to_string(index++), c.script).string();
        auto report = run(check_java_runtime(java));
        if (c.report) {
            ASSERT_TRUE(report.has_value()) << report.error().display();
            EXPECT_EQ(*report, *c.report);
        } else {
            ASSERT_FALSE(report.has_value());
            EXPECT_EQ(report.error().display(), fmt::format(fmt::runtime(c.error), java));
        }
    }
}

TEST_F(ProbeTest, MissingVersionIsWarnedAboutWithTheTrimmedStandardError)
{
    korvel_testing::LogCapture log("warn");
    auto const java = make_fake_runtime(dir / "old", ProbeScript{"", "\n Error: class file version 52.0\t\n", 1});
    auto report = run(check_java_runtime(java.string()));
    ASSERT_FALSE(report.has_value());
    EXPECT_TRUE(report.error().is<JavaError::InvalidJavaPath>());
    EXPECT_TRUE(log.contains("java probe did not report java.version; stderr: Error: class file version 52.0"));
}

TEST_F(ProbeTest, FalseLinkOnlyWarnsAndFalseClassesFail)
{
    korvel_testing::LogCapture log("warn");
    auto const linked = make_fake_runtime(dir / "a", ProbeScript{"java.version=17\njava.awt=true\njava.awt.natives=true\n"
                                                                 "java.awt.link=false\n"});
    EXPECT_TRUE(run(check_java_runtime(linked.string())).has_value());
    EXPECT_TRUE(log.contains("java.awt.link returned false. ignoring"));

    auto const headless = make_fake_runtime(dir / "b", ProbeScript{"java.version=17\njava.awt=false\njava.awt.natives=true\n"});
    auto report = run(check_java_runtime(headless.string()));
    ASSERT_FALSE(report.has_value());
    EXPECT_TRUE(report.error().is<JavaError::MissingAwtSupport>());
    EXPECT_TRUE(log.contains("java installation has no usable java.awt support"));
}

TEST_F(ProbeTest, AMissingExecutableIsARuntimeCheckError)
{
    auto const missing = (dir / "nowhere" / "bin" / "java").string();
    auto report = run(check_java_runtime(missing));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().display(),
              fmt::format("Error spawning Java runtime from path '{}': No such file or directory (os error 2)", missing));
}

TEST_F(ProbeTest, OptionVariablesAreRemovedFromTheProbesEnvironment)
{
    ::setenv("JAVA_TOOL_OPTIONS", "-Xmx1m", 1);
    auto const java = dir / "env" / "bin" / "java";
    write_executable(java, "#!/bin/sh\necho \"java.version=17\"\necho \"java.vendor=${JAVA_TOOL_OPTIONS:-clean}\"\n"
                           "echo java.awt=true\necho java.awt.natives=true\n");
    auto report = run(check_java_runtime(java.string()));
    ::unsetenv("JAVA_TOOL_OPTIONS");
    ASSERT_TRUE(report.has_value()) << report.error().display();
    EXPECT_EQ(report->vendor, "clean");
}

TEST_F(ProbeTest, AHangingRuntimeIsStoppedAtTheDeadline)
{
    auto const home = dir / "hang";
    auto const java = make_fake_runtime(home, ProbeScript{good_probe_output("17"), "", 0, 600});
    ProbeOptions options;
    // The deadline passes as soon as the runtime has shown that it is hanging.
    options.deadline = [pid_file = home / "bin" / "pid"]() -> Task<void> {
        while (!std::filesystem::exists(pid_file) || std::filesystem::file_size(pid_file) == 0)
            co_await korvel_common::sleep_for(std::chrono::milliseconds(2));
    };
    auto report = run(check_java_runtime(java.string(), options));
    ASSERT_FALSE(report.has_value());
    auto const* failure = report.error().as<JavaError::RuntimeCheckError>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->source.kind(), korvel_common::IoErrorKind::TimedOut);

    auto const pid = std::stoi(read_text(home / "bin" / "pid"));
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gone) << "the hanging runtime still runs";
}

TEST(ProbeOutput, InvalidUtf8BecomesReplacementCharactersAndOtherKeysStillMatch)
{
    auto properties = parse_probe_output("java.vendor=Ac\xffme\njava.version=17\r\n");
    EXPECT_EQ(properties["java.vendor"], "Ac\uFFFDme");
    EXPECT_EQ(properties["java.version"], "17");
    EXPECT_FALSE(property_is_true(properties, "java.jdk"));
}

} // namespace
} // namespace korvel_java::checker
