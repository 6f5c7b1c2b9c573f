#include <korvel_db/dao/artifact.hpp>

#include "db_test_support.hpp"

namespace korvel_db::testing {
namespace {

namespace artifact = dao::artifact;

class ArtifactDaoTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        pool = open_pool();
        auto seed = [](Connection& c) {
            return c.execute_script(R"(
                INSERT INTO clusters (id, name, folder_name, linked_modpack_hash) VALUES (1, 'one', 'one', 'pack'), (2, 'two', 'two', NULL);
                INSERT INTO artifacts (hash, content_type, path, file_name, size_bytes) VALUES
                    ('linked', 0, 'metadata/packages/mods/0/linked.jar', 'linked.jar', 10),
                    ('pack', 5, 'metadata/packages/modpacks/0/pack.mrpack', 'pack.mrpack', NULL),
                    ('loose', 0, 'metadata/packages/mods/0/loose.jar', 'loose.jar', 3);
                INSERT INTO provider_releases (provider, project_id, version_id, hash, display_name, display_version)
                    VALUES (0, 'p', 'v', 'loose', 'Loose', '1.0');
                INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (2, 'linked', 'linked.jar');
            )");
        };
        ASSERT_TRUE(run(pool.run(seed)).has_value());
    }
    Pool pool;
};

TEST_F(ArtifactDaoTest, OnlyFilesNeitherLinkedNorNamedAsModpackAreUnused)
{
    auto unused = run(artifact::list_unused_artifacts(pool));
    ASSERT_TRUE(unused.has_value());
    ASSERT_EQ(unused->size(), 1u);
    EXPECT_EQ((*unused)[0], (artifact::ArtifactRow{"loose", 0, "metadata/packages/mods/0/loose.jar", "loose.jar", 3}));
}

TEST_F(ArtifactDaoTest, GuardedDeleteRemovesOnlyUnusedFilesWithTheirReleases)
{
    EXPECT_EQ(*run(artifact::delete_artifact_if_unused(pool, "linked")), 0);
    EXPECT_EQ(*run(artifact::delete_artifact_if_unused(pool, "pack")), 0);
    EXPECT_EQ(*run(artifact::delete_artifact_if_unused(pool, "loose")), 1);
    EXPECT_FALSE(run(artifact::get_artifact(pool, "loose"))->has_value());
    EXPECT_TRUE(run(artifact::get_artifact(pool, "pack"))->has_value());
    auto releases = [](Connection& c) { return c.fetch_one<std::int64_t>("SELECT count(*) FROM provider_releases"); };
    EXPECT_EQ(*run(pool.run(releases)), 0);
}

} // namespace
} // namespace korvel_db::testing
