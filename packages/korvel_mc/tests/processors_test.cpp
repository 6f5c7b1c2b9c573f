#include "korvel_mc/arguments/processors.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <zip.h>

#include <csignal>
#include <sys/stat.h>

using namespace korvel_mc;
using namespace korvel_mc::arguments;
using korvel_testing::read_text;
using korvel_testing::write_text;
using quorvane::api::modded::SidedDataEntry;

namespace {

// Writes a jar whose only entry is the given manifest text (or no entry at all).
void write_jar(std::filesystem::path const& path, std::optional<std::string> manifest)
{
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static std::string const other = "class";
    zip_source_t* filler = zip_source_buffer(archive, other.data(), other.size(), 0);
    zip_file_add(archive, "org/sample/Main.class", filler, 0);
    if (manifest) {
        static std::string text;
        text = *manifest;
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        zip_file_add(archive, "META-INF/MANIFEST.MF", source, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class ProcessorsTest : public korvel_testing::RuntimeTest {
public:
    ProcessorsTest()
    {
        data = std::filesystem::canonical(dir.path());
        folders = {data / "metadata/versions", data / "metadata/libraries", data / "metadata"};
        calls = data / "calls.log";
        java = data / "java";
        // A stand-in for the Java executable: records its arguments, then acts by main class.
        write_text(java, fmt::format(R"(#!/bin/sh
printf '%s|' "$@" >> '{}'
echo >> '{}'
case "$3" in
  org.sample.Fail) echo "error: bad input" >&2; exit 1;;
  org.sample.Slow) echo $$ > '{}'; exec sleep 5;;
  org.sample.Noisy) head -c 300000 /dev/zero | tr '\0' 'x'; head -c 300000 /dev/zero | tr '\0' 'y' >&2; exit 0;;
esac
exit 0
)",
                                     calls.string(), calls.string(), (data / "slow.pid").string()));
        ::chmod(java.c_str(), 0755);
        write_jar(library("org/sample/patcher/1.0/patcher-1.0.jar"), "Manifest-Version: 1.0\r\nMain-Class: org.sample.Main\r\n");
        write_jar(library("org/sample/fail/1.0/fail-1.0.jar"), "Main-Class: org.sample.Fail\n");
        write_jar(library("org/sample/slow/1.0/slow-1.0.jar"), "Main-Class: org.sample.Slow\n");
        write_jar(library("org/sample/noisy/1.0/noisy-1.0.jar"), "Main-Class: org.sample.Noisy\n");
        write_jar(library("org/sample/lower/1.0/lower-1.0.jar"), "main-class: org.sample.Main\n");
        write_text(library("org/sample/dep/1.0/dep-1.0.jar"), "");
    }

    std::filesystem::path library(std::string const& relative) const { return folders.libraries_dir / relative; }

    quorvane::api::minecraft::VersionInfo document(std::string processors, std::string data_json = R"({})")
    {
        auto text = fmt::format(
            R"({{"assetIndex":{{"id":"1.8","sha1":"a","size":1,"totalSize":2,"url":"u"}},"assets":"1.8","downloads":{{}},)"
            R"("id":"1.8.9-forge","libraries":[],"mainClass":"M","minimumLauncherVersion":1,"releaseTime":"2015-12-03T09:24:39Z",)"
            R"("time":"2015-12-03T09:24:39Z","type":"release","data":{},"processors":{}}})",
            data_json, processors);
        auto info = quorvane::api::minecraft::decode_version_info(text);
        EXPECT_TRUE(info) << info.error().to_string();
        return *info;
    }

    std::expected<void, ProcessorError> run_processors(quorvane::api::minecraft::VersionInfo& info,
                                                       std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        ProcessorRunOptions options;
        options.folders = [this]() -> std::optional<ProcessorFolders> { return folders; };
        options.time_limit = limit;
        options.platform = install::Platform::Linux;
        return run(run_forge_processors(info, "1.8.9", java, options));
    }

    std::vector<std::string> call_lines() const
    {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(calls))
            return lines;
        std::istringstream in(read_text(calls));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    korvel_testing::TempDir dir;
    std::filesystem::path data;
    ProcessorFolders folders;
    std::filesystem::path calls;
    std::filesystem::path java;
};

} // namespace

TEST_F(ProcessorsTest, ClientProcessorsRunInOrderWithResolvedCommandLines)
{
    auto info = document(
        R"([{"jar":"org.sample:patcher:1.0","classpath":[],"args":["x"],"sides":["server"]},)"
        R"({"jar":"org.sample:patcher:1.0","classpath":["org.sample:dep:1.0"],"args":["--side","{SIDE}","--jar","{MINECRAFT_JAR}","[org.sample:out:1.0]","{MAPPINGS}","{UNKNOWN}","a{b","x{SIDE}y{SIDE}","{BINARY}"]},)"
        R"({"jar":"org.sample:patcher:1.0","classpath":[],"args":[]}])",
        R"({"SIDE":{"client":"server","server":"server"},"MAPPINGS":{"client":"[org.sample:data:1.0:mappings@txt]","server":""},"BINARY":{"client":"/sample/file.bin","server":""}})");
    korvel_testing::LogCapture logs("debug");
    auto result = run_processors(info);
    ASSERT_TRUE(result) << result.error().display();

    auto libraries = folders.libraries_dir.string();
    auto lines = call_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], fmt::format("-cp|{0}/org/sample/dep/1.0/dep-1.0.jar:{0}/org/sample/patcher/1.0/patcher-1.0.jar|"
                                    "org.sample.Main|--side|client|--jar|{1}/metadata/versions/1.8.9-forge/1.8.9-forge.jar|"
                                    "{0}/org/sample/out/1.0/out-1.0.jar|{0}/org/sample/data/1.0/data-1.0-mappings.txt|"
                                    "{{UNKNOWN}}|a{{b|xclientyclient|/sample/file.bin|",
                                    libraries, data.string()));
    EXPECT_EQ(lines[1], fmt::format("-cp|{0}/org/sample/patcher/1.0/patcher-1.0.jar|org.sample.Main|", libraries));
    EXPECT_FALSE(logs.contains("ran forge processor 1/3"));
    EXPECT_TRUE(logs.contains("ran forge processor 2/3 for 1.8.9-forge"));
    EXPECT_TRUE(logs.contains("ran forge processor 3/3 for 1.8.9-forge"));
    EXPECT_EQ(info.data->at("SIDE").client, "client");
    EXPECT_EQ(info.data->at("MINECRAFT_VERSION").client, "1.8.9");
    EXPECT_EQ(info.data->at("LIBRARY_DIR").client, libraries);
}

TEST_F(ProcessorsTest, SidesDecideWhichProcessorsRun)
{
    auto info = document(R"([{"jar":"org.sample:patcher:1.0","classpath":[],"args":["a"],"sides":["Client"]},)"
                         R"({"jar":"org.sample:patcher:1.0","classpath":[],"args":["b"],"sides":[]},)"
                         R"({"jar":"org.sample:patcher:1.0","classpath":[],"args":["c"],"sides":["server","client"]}])");
    ASSERT_TRUE(run_processors(info));
    auto lines = call_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("|c|"));
}

TEST_F(ProcessorsTest, FailuresStopTheRunWithTheirTexts)
{
    struct Case {
        char const* name;
        std::string processors;
        std::string display;
        std::size_t calls;
    };
    auto libraries = folders.libraries_dir.string();
    Case const cases[] = {
        {"exit code 1 with error output",
         R"([{"jar":"org.sample:fail:1.0","classpath":[],"args":[]},{"jar":"org.sample:patcher:1.0","classpath":[],"args":[]}])",
         "forge processor failed: error: bad input\n", 1},
        {"class path library missing",
         R"([{"jar":"org.sample:patcher:1.0","classpath":["org.sample:absent:2.0"],"args":[]}])",
         fmt::format("library org.sample:absent:2.0 is missing from the install; the game cannot start without it "
                     "(expected at {}/org/sample/absent/2.0/absent-2.0.jar)",
                     libraries),
         0},
        {"lower-case manifest key", R"([{"jar":"org.sample:lower:1.0","classpath":[],"args":[]}])",
         "processor main class not found for org.sample:lower:1.0", 0},
        {"coordinate that climbs out", R"([{"jar":"org.sample:patcher:1.0","classpath":[],"args":["[a:..:..]"]}])",
         "failed to resolve library artifact path for a:..:..", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(calls);
        auto info = document(c.processors);
        auto result = run_processors(info);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.display);
        EXPECT_EQ(call_lines().size(), c.calls);
    }
}

TEST_F(ProcessorsTest, OutputsAreDrainedAndSuccessIgnoresErrorOutput)
{
    auto info = document(R"([{"jar":"org.sample:noisy:1.0","classpath":[],"args":[]}])");
    EXPECT_TRUE(run_processors(info));
}

TEST_F(ProcessorsTest, AProcessorOverItsTimeLimitIsKilled)
{
    auto info = document(R"([{"jar":"org.sample:slow:1.0","classpath":[],"args":[]}])");
    auto result = run_processors(info, std::chrono::milliseconds(200));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "forge processor failed: org.sample:slow:1.0 did not finish within 200 ms");
    auto pid = std::stoi(read_text(data / "slow.pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(ProcessorsTest, NoProcessorsOrNoDataMeansNothingRuns)
{
    auto info = document("[]");
    info.processors.reset();
    ProcessorRunOptions no_folders; // the data folder is unknown: not even asked for
    EXPECT_TRUE(run(run_forge_processors(info, "1.8.9", java, no_folders)));
    auto without_data = document(R"([{"jar":"org.sample:patcher:1.0","classpath":[],"args":[]}])");
    without_data.data.reset();
    EXPECT_TRUE(run_processors(without_data));
    EXPECT_TRUE(call_lines().empty());
    auto with_processors = document("[]");
    auto unresolved = run(run_forge_processors(with_processors, "1.8.9", java, no_folders));
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().display(), "Could not resolve launcher data directory");
}

TEST(MainClass, ManifestLinesAreTrimmedAndMatchedExactly)
{
    struct Case {
        char const* manifest;
        std::optional<std::string> main;
    };
    Case const cases[] = {
        {"Manifest-Version: 1.0\r\nMain-Class: org.sample.Main\r\n", "org.sample.Main"},
        {"  Main-Class:   org.sample.Main  ", "org.sample.Main"},
        {"main-class: org.sample.Main\n", std::nullopt},
        {"Main-Class: org.sample.VeryLongName\n Continued\n", "org.sample.VeryLongName"},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.manifest);
        EXPECT_EQ(main_class_from_manifest(c.manifest), c.main);
    }
}

TEST_F(ProcessorsTest, JarWithoutManifestGivesNoMainClassAndAMissingJarIsAnOsError)
{
    write_jar(data / "bare.jar", std::nullopt);
    auto bare = run(main_class(data / "bare.jar"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(*bare);
    auto missing = run(main_class(data / "absent.jar"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}
