#include <korvel_db/dao/setting_profile.hpp>

#include "db_test_support.hpp"

namespace korvel_db::testing {
namespace {

namespace profile = dao::setting_profile;

class ProfileDaoTest : public DatabaseTest {
protected:
    void SetUp() override { pool = open_pool(); }

    profile::SettingProfileRow named(std::string name)
    {
        profile::SettingProfileRow row;
        row.name = std::move(name);
        return row;
    }
    std::vector<std::string> listed()
    {
        std::vector<std::string> names;
        auto rows = run(profile::list_profiles(pool));
        for (auto const& row : *rows)
            names.push_back(row.name);
        return names;
    }
    Pool pool;
};

TEST_F(ProfileDaoTest, ListedByNameInByteOrderAndLookedUpExactly)
{
    for (auto name : {"beta", "Zeta", "alpha", "Alpha"})
        ASSERT_TRUE(run(profile::insert_profile(pool, named(name))).has_value());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beta"}));
    EXPECT_TRUE(run(profile::get_profile(pool, "Zeta"))->has_value());
    EXPECT_FALSE(run(profile::get_profile(pool, "zeta"))->has_value());
    EXPECT_FALSE(run(profile::get_profile(pool, "Zeta "))->has_value());
}

TEST_F(ProfileDaoTest, EmptyAndGlobalNamesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        char const* name;
        char const* message;
    };
    Case const cases[] = {{"Global", "invalid value for name: Global"}, {"", "invalid value for name: "}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = run(profile::insert_profile(pool, named(c.name)));
        ASSERT_FALSE(refused.has_value());
        ASSERT_NE(refused.error().as<DbError::InvalidValue>(), nullptr);
        EXPECT_EQ(refused.error().display(), c.message);
    }
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(run(profile::insert_profile(pool, named("global"))).has_value());
}

TEST_F(ProfileDaoTest, StoringAgainReplacesEveryColumnButKeepsTheGraphicsBackend)
{
    auto first = named("p");
    first.mem_max = 4096;
    first.launch_args = "-Xss1M";
    first.resolution = R"({"width":854,"height":480})";
    first.copy_mod_files = 1;
    auto stored = run(profile::insert_profile(pool, first));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, first);
    auto backend = [](Connection& c) {
        return c.execute("UPDATE setting_profiles SET graphics_backend = 'vulkan' WHERE name = 'p'");
    };
    run(pool.run(backend));

    auto second = named("p");
    second.game_args = "--demo";
    auto replaced = run(profile::insert_profile(pool, second));
    EXPECT_EQ(*replaced, second);
    EXPECT_EQ(*run(profile::get_profile(pool, "p")), std::optional(second));
    auto kept = [](Connection& c) { return c.fetch_one<std::string>("SELECT graphics_backend FROM setting_profiles"); };
    EXPECT_EQ(*run(pool.run(kept)), "vulkan");
}

TEST_F(ProfileDaoTest, JavaPathMustNameARecordedRuntime)
{
    auto row = named("p");
    row.java_path = "/opt/java/bin/java";
    auto failed = run(profile::insert_profile(pool, row));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");

    auto runtime = [](Connection& c) {
        return c.execute("INSERT INTO java_versions (absolute_path, major, version, vendor, os_arch)"
                         " VALUES ('/opt/java/bin/java', 17, '17.0.9', 'Temurin', 'x86_64')");
    };
    run(pool.run(runtime));
    ASSERT_TRUE(run(profile::insert_profile(pool, row)).has_value());
    run(profile::insert_profile(pool, named("other")));
    EXPECT_EQ(*run(profile::profiles_naming_java(pool, "/opt/java/bin/java")), (std::vector<std::string>{"p"}));
}

} // namespace
} // namespace korvel_db::testing
