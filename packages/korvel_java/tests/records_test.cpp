#include "korvel_java/service/records.hpp"

#include "korvel_java/resolve.hpp"
#include "support/java_fixtures.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_java::service {
namespace {

using namespace korvel_java::testing;
using Kind = JavaVendor::Kind;

class RecordsTest : public korvel_testing::RuntimeTest {
protected:
    JavaServiceContext context()
    {
        auto [bus, receiver] = korvel_events::bus::channel();
        vendors::VendorContext vendor_context{make_http(), bus, dir / "java", {}, VendorPlatform::linux_x64()};
        return JavaServiceContext{store, std::move(vendor_context), locate::SearchRoots{}, {}, nullptr, nullptr};
    }

    JavaRuntime stored(Path const& executable, std::string version, std::uint32_t probe_version)
    {
        JavaRuntime runtime{executable.string(), 17, std::move(version), Kind::Zulu, "amd64", true, probe_version};
        store->put(runtime);
        return runtime;
    }

    korvel_testing::TempDir dir;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(RecordsTest, RevalidationKeepsRefreshesOrForgetsARecord)
{
    struct Case {
        char const* name;
        std::uint32_t probe_version;
        // Make the executable: none leaves it missing.
        std::optional<ProbeScript> script;
        bool folder_instead = false;
        // Outcome: the kept record's version, or none when forgotten.
        std::optional<std::string> kept_version;
        std::string warning;
    };
    Case const cases[] = {
        {"current record with its file is kept unprobed", 1, ProbeScript{good_probe_output("21.0.1")}, false, "17.0.2", ""},
        {"current record whose file is gone is forgotten", 1, std::nullopt, false, std::nullopt,
         "forgetting recorded Java runtime: the executable is gone"},
        {"current record naming a folder is forgotten", 1, std::nullopt, true, std::nullopt,
         "forgetting recorded Java runtime: the executable is gone"},
        {"stale record is re-probed and rewritten with the new major", 0, ProbeScript{good_probe_output("21.0.1")}, false,
         "21.0.1", ""},
        {"stale record that is no java is forgotten", 0, ProbeScript{"", "not java", 1}, false, std::nullopt,
         "forgetting recorded Java runtime: selected path is not a valid java installation: "},
        {"stale record whose process cannot start is trusted", 0, std::nullopt, false, "17.0.2",
         "could not re-probe recorded Java runtime, trusting the record: Error spawning Java runtime"},
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::LogCapture log("warn");
        auto const home = dir / std::to_string(index++);
        Path executable = home / "bin" / "java";
        if (c.script)
            make_fake_runtime(home, *c.script);
        if (c.folder_instead)
            std::filesystem::create_directories(executable);
        store->profiles["profile"] = executable.string();
        auto const record = stored(executable, "17.0.2", c.probe_version);
        auto kept = run(revalidate(context(), record));
        ASSERT_TRUE(kept.has_value()) << kept.error().display();
        ASSERT_EQ(kept->has_value(), c.kept_version.has_value());
        if (c.kept_version) {
            EXPECT_EQ((*kept)->version, *c.kept_version);
            EXPECT_EQ(store->profiles["profile"], executable.string());
        } else {
            EXPECT_TRUE(store->snapshot().empty());
            EXPECT_FALSE(store->profiles["profile"].has_value());
        }
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.contains(c.warning));
        }
        std::filesystem::remove_all(home);
        store = std::make_shared<MemoryStore>();
    }
}

TEST_F(RecordsTest, ARewrittenStaleRecordCarriesTheNewMajorAndTheCurrentProbeVersion)
{
    auto const executable = make_fake_runtime(dir / "jdk", "21.0.1");
    auto kept = run(revalidate(context(), stored(executable, "17.0.2", 0)));
    ASSERT_TRUE(kept.has_value() && kept->has_value());
    EXPECT_EQ((*kept)->major, 21u);
    EXPECT_EQ((*kept)->probe_version, 1u);
    EXPECT_EQ(store->snapshot().front().major, 21u);
}

TEST_F(RecordsTest, RegisterCheckedRefusesAnotherMajorAndStoresNothing)
{
    auto const executable = make_fake_runtime(dir / "jdk8", "1.8.0_402");
    auto refused = run(register_checked(context(), executable, 17));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "selected java is version 8, but version 17 is required");
    EXPECT_TRUE(store->snapshot().empty());

    auto recorded = run(register_checked(context(), executable, std::nullopt));
    ASSERT_TRUE(recorded.has_value()) << recorded.error().display();
    EXPECT_EQ(recorded->major, 8u);
}

TEST_F(RecordsTest, RegisterLocatedSkipsAnUnparsableVersionWithOneWarning)
{
    korvel_testing::LogCapture log("warn");
    std::vector<locate::LocatedRuntime> located = {
        {dir / "a" / "bin" / "java", {"17.0.1", "Eclipse Adoptium", "amd64", true}},
        {dir / "b" / "bin" / "java", {"abc", "Eclipse Adoptium", "amd64", true}},
        {dir / "c" / "bin" / "java", {"21.0.1", "Oracle Corporation", "amd64", false}},
    };
    run(register_located(context(), located));
    auto const rows = store->snapshot();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].vendor, JavaVendor(Kind::Oracle));
    EXPECT_EQ(rows[1].vendor, JavaVendor(Kind::Adoptium));
    EXPECT_TRUE(log.contains("skipping located Java runtime: failed to parse java version 'abc'"));
}

TEST_F(RecordsTest, LookupsNeitherProbeNorMatchAnotherSpelling)
{
    auto const executable = make_fake_runtime(dir / "jdk", "17.0.2");
    stored(executable, "17.0.2", 1);
    auto const ctx = context();
    EXPECT_FALSE(run(runtime_for_profile(ctx, std::nullopt)).value().has_value());
    auto upper = executable.string();
    upper[1] = static_cast<char>(std::toupper(upper[1]));
    EXPECT_FALSE(run(runtime_for_profile(ctx, upper)).value().has_value());
    EXPECT_TRUE(run(runtime_for_profile(ctx, executable.string())).value().has_value());

    EXPECT_TRUE(run(has_vendor_runtime(ctx, Kind::Zulu, std::nullopt)).value());
    EXPECT_TRUE(run(has_vendor_runtime(ctx, Kind::Zulu, 17)).value());
    EXPECT_FALSE(run(has_vendor_runtime(ctx, Kind::Zulu, 21)).value());
    EXPECT_FALSE(run(has_vendor_runtime(ctx, Kind::Microsoft, std::nullopt)).value());
    std::filesystem::remove(executable);
    EXPECT_FALSE(run(has_vendor_runtime(ctx, Kind::Zulu, std::nullopt)).value());
}

TEST_F(RecordsTest, AStoreFailureIsAJavaStoreError)
{
    store->fail = true;
    auto listed = run(list_runtimes(context()));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().display(), "java store: database is locked");
}

TEST_F(RecordsTest, SelectionsResolveToTheRuntimesExecutable)
{
    auto const home = dir / "jdk-17";
    auto const executable = make_fake_runtime(home, "17.0.2");
    korvel_testing::write_text(home / "java", "a stray file beside bin");
    struct Case {
        char const* name;
        Path selection;
    };
    Case const cases[] = {
        {"the executable itself", executable},
        {"the runtime folder, bin before a stray file", home},
        {"the bin folder", home / "bin"},
        {"a folder holding runtime folders", dir.path()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = run(resolve::resolve_java_executable(c.selection));
        ASSERT_TRUE(found.has_value()) << found.error().display();
        EXPECT_EQ(*found, c.selection == home / "bin" ? home / "bin" / "java" : executable);
    }
    std::filesystem::create_directories(dir / "empty");
    auto none = run(add_custom_runtime(context(), dir / "empty"));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().display(), "selected path is not a valid java installation: " + (dir / "empty").string());
}

TEST_F(RecordsTest, RuntimesInManagedMojangFoldersRecordMojang)
{
    auto const mojang = make_fake_runtime(dir / "java" / "mojang-java-runtime-gamma-17.0.8", "17.0.8", true, "Oracle");
    auto const capital = make_fake_runtime(dir / "java" / "Mojang-x", "17.0.8", true, "Oracle");
    auto const short_name = make_fake_runtime(dir / "java" / "mojang", "17.0.8", true, "Oracle");
    auto const elsewhere = make_fake_runtime(dir / "mojang-elsewhere", "17.0.8", true, "Oracle");
    auto const java_dir = std::optional<Path>(dir / "java");
    EXPECT_EQ(managed_vendor(java_dir, mojang), JavaVendor(Kind::Mojang));
    EXPECT_EQ(managed_vendor(java_dir, capital), std::nullopt);
    EXPECT_EQ(managed_vendor(java_dir, short_name), std::nullopt);
    EXPECT_EQ(managed_vendor(java_dir, elsewhere), std::nullopt);
    auto recorded = run(register_checked(context(), mojang, 17));
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->vendor, JavaVendor(Kind::Mojang));
}

} // namespace
} // namespace korvel_java::service
