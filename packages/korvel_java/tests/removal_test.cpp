#include "korvel_java/service/removal.hpp"

#include "korvel_java/loaders.hpp"
#include "support/java_fixtures.hpp"

#include <korvel_db/dao/cluster.hpp>
#include <korvel_db/dao/setting_profile.hpp>
#include <korvel_db/migrate.hpp>
#include <korvel_db/pool.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

namespace korvel_java::service {
namespace {

using namespace korvel_java::testing;

class RemovalTest : public korvel_testing::RuntimeTest {
protected:
    JavaServiceContext context()
    {
        auto [bus, receiver] = korvel_events::bus::channel();
        vendors::VendorContext vendor_context{make_http(), bus, dir / "java", {}, VendorPlatform::linux_x64()};
        GpuPreferenceRemover remover = [this](Path const& executable) -> std::expected<bool, std::error_code> {
            std::lock_guard guard(mutex);
            gpu_calls.push_back(executable.filename().string());
            if (gpu_fails)
                return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
            return executable.filename() == "javaw.exe";
        };
        return JavaServiceContext{store, std::move(vendor_context), locate::SearchRoots{}, {}, nullptr, std::move(remover)};
    }

    Path recorded(Path const& home)
    {
        auto const executable = make_fake_runtime(home, "17.0.2");
        store->put(JavaRuntime{executable.string(), 17, "17.0.2", JavaVendor::Kind::Zulu, "amd64", true, 1});
        store->profiles["survival"] = executable.string();
        return executable;
    }

    korvel_testing::TempDir dir;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::mutex mutex;
    std::vector<std::string> gpu_calls;
    bool gpu_fails = false;
};

TEST_F(RemovalTest, AManagedRuntimeLosesItsRecordPreferencesAndWholeInstallFolder)
{
    korvel_testing::LogCapture log("info");
    auto const executable = recorded(dir / "java" / "zulu17" / "zulu17-linux_x64");
    ASSERT_TRUE(run(remove_runtime(context(), executable.string())).has_value());
    EXPECT_TRUE(store->snapshot().empty());
    EXPECT_FALSE(store->profiles["survival"].has_value());
    EXPECT_EQ(gpu_calls, (std::vector<std::string>{"javaw.exe", "java.exe"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "java" / "zulu17"));
    EXPECT_TRUE(std::filesystem::exists(dir / "java"));
    auto const lines = log.lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& l) { return l.find("removed GPU preference") != std::string::npos; }),
              1);
    EXPECT_TRUE(log.contains("removed_files=true"));
}

TEST_F(RemovalTest, ARuntimeElsewhereKeepsItsFilesAndAToolThatCannotRunOnlyWarns)
{
    korvel_testing::LogCapture log("info");
    gpu_fails = true;
    auto const executable = recorded(dir / "elsewhere" / "jdk-17");
    ASSERT_TRUE(run(remove_runtime(context(), executable.string())).has_value());
    EXPECT_TRUE(std::filesystem::exists(executable));
    EXPECT_TRUE(store->snapshot().empty());
    auto const lines = log.lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& l) { return l.find("could not run reg.exe") != std::string::npos; }),
              2);
    EXPECT_TRUE(log.contains("removed_files=false"));
}

TEST_F(RemovalTest, AFailingStoreTouchesNothingElse)
{
    auto const executable = recorded(dir / "java" / "jdk");
    store->fail = true;
    auto removed = run(remove_runtime(context(), executable.string()));
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().display(), "java store: database is locked");
    EXPECT_TRUE(gpu_calls.empty());
    EXPECT_TRUE(std::filesystem::exists(executable));
}

TEST_F(RemovalTest, ARuntimeAProfileUsesIsNotRemoved)
{
    auto const database = dir / "user_data.db";
    auto pool = korvel_db::Pool::open(database);
    ASSERT_TRUE(pool.has_value()) << pool.error().display();
    {
        auto lease = pool->acquire_blocking();
        ASSERT_TRUE(lease.has_value());
        auto migrated = korvel_db::migrate::run_once(lease->connection(), korvel_db::migrate::migrations());
        ASSERT_TRUE(migrated.has_value()) << migrated.error().display();
    }
    auto const executable = recorded(dir / "java" / "jdk");
    {
        auto lease = pool->acquire_blocking();
        auto inserted = lease->connection().execute(
            "INSERT INTO java_versions (absolute_path, major, version, vendor, os_arch) VALUES (?, 17, '17.0.2', 'Zulu', 'amd64')",
            executable.string());
        ASSERT_TRUE(inserted.has_value()) << inserted.error().display();
    }
    korvel_db::dao::setting_profile::SettingProfileRow profile;
    profile.name = "pvp";
    profile.java_path = executable.string();
    ASSERT_TRUE(run(korvel_db::dao::setting_profile::insert_profile(*pool, profile)).has_value());
    profile.name = "unused";
    ASSERT_TRUE(run(korvel_db::dao::setting_profile::insert_profile(*pool, profile)).has_value());
    korvel_db::dao::cluster::NewCluster cluster;
    cluster.name = "Bedwars";
    cluster.folder_name = "bedwars";
    cluster.mc_version = "1.8.9";
    cluster.setting_profile_name = "pvp";
    ASSERT_TRUE(run(korvel_db::dao::cluster::insert_cluster(*pool, cluster)).has_value());

    auto outcome = run(remove_unless_used(context(), *pool, executable.string()));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    auto const* blocked = std::get_if<RemovalBlocked>(&*outcome);
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->users, (std::vector<std::string>{"Bedwars", "unused"}));
    EXPECT_EQ(store->snapshot().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(executable));

    // Another spelling of the path is another runtime: it is not in use.
    auto other = run(remove_unless_used(context(), *pool, executable.string() + "/"));
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(std::holds_alternative<RuntimeRemoved>(*other));
}

TEST(RuntimeUsers, AreNamedByTheirClusterOrProfileInProfileOrder)
{
    std::vector<ProfileUse> const profiles{{"a", "/j"}, {"b", "/J"}, {"c", "/j"}, {"d", std::nullopt}};
    std::vector<ClusterUse> const clusters{{"First", "c"}, {"Second", "c"}, {"Other", "b"}};
    EXPECT_EQ(runtime_users(profiles, clusters, "/j"), (std::vector<std::string>{"a", "First"}));
    EXPECT_TRUE(runtime_users(profiles, clusters, "/k").empty());
}

TEST(Loaders, DominantLoaderVotesByFamily)
{
    using korvel_common::GameLoader;
    struct Case {
        char const* name;
        std::vector<std::uint8_t> codes;
        std::optional<GameLoader> loader;
    };
    Case const cases[] = {
        {"empty", {}, std::nullopt},
        {"only other values", {0, 5, 9}, std::nullopt},
        {"forge two to one", {1, 1, 4}, GameLoader::Forge},
        {"neoforge three to two", {1, 1, 2, 4, 4}, GameLoader::NeoForge},
        {"a tie goes to fabric", {1, 4}, GameLoader::Fabric},
        {"one quilt decides the fabric family", {4, 4, 4, 3, 1, 1, 1}, GameLoader::Quilt},
        {"single neoforge", {2}, GameLoader::NeoForge},
        {"single quilt", {3}, GameLoader::Quilt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loaders::dominant_loader(c.codes), c.loader);
    }
}

TEST(Loaders, ComponentIdsMatchExactly)
{
    using korvel_common::GameLoader;
    EXPECT_EQ(loaders::loader_for_component("net.fabricmc.fabric-loader"), GameLoader::Fabric);
    EXPECT_EQ(loaders::loader_for_component("net.minecraftforge"), GameLoader::Forge);
    EXPECT_EQ(loaders::loader_for_component("net.neoforged"), GameLoader::NeoForge);
    EXPECT_EQ(loaders::loader_for_component("org.quiltmc.quilt-loader"), GameLoader::Quilt);
    for (char const* id : {"NET.FABRICMC.FABRIC-LOADER", "net.minecraft", "net.fabricmc.intermediary",
                           "net.neoforged.extra", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(loaders::loader_for_component(id), std::nullopt);
    }
}

} // namespace
} // namespace korvel_java::service
