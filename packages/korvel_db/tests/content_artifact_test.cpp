#include <korvel_db/dao/artifact_record.hpp>

#include "content_test_support.hpp"

#include <korvel_db/content/content_type.hpp>

namespace korvel_db::testing {
namespace {

namespace artifact = dao::artifact;
using artifact::Artifact;

class ArtifactRecordTest : public ContentTest {};

TEST_F(ArtifactRecordTest, UpsertKeepsAKnownSizeWhenTheNewOneIsUnknown)
{
    auto first = run(artifact::upsert_artifact(pool, "h1", 0, "metadata/packages/mods/modrinth/a/b/x.jar", "x.jar", 1234));
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(*first, (Artifact{"h1", 0, "metadata/packages/mods/modrinth/a/b/x.jar", "x.jar", 1234}));

    auto moved = run(artifact::upsert_artifact(pool, "h1", 0, "metadata/packages/mods/local/c/d/x.jar", "x.jar", std::nullopt));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, (Artifact{"h1", 0, "metadata/packages/mods/local/c/d/x.jar", "x.jar", 1234}));

    auto resized = run(artifact::upsert_artifact(pool, "h1", 0, "p", "x.jar", 2048));
    ASSERT_TRUE(resized.has_value());
    EXPECT_EQ(resized->size_bytes, 2048);
    EXPECT_EQ(*run(artifact::get_artifact(pool, "h1")), resized.value());
}

TEST_F(ArtifactRecordTest, UpsertReplacesTypePathAndNameWhateverTheyAre)
{
    ASSERT_TRUE(run(artifact::upsert_artifact(pool, "h1", 0, "p", "x.jar", 10)).has_value());
    auto retyped = run(artifact::upsert_artifact(pool, "h1", 1, "p", "x.jar", 10));
    ASSERT_TRUE(retyped.has_value());
    EXPECT_EQ(*retyped, (Artifact{"h1", 1, "p", "x.jar", 10}));

    auto unsized = run(artifact::upsert_artifact(pool, "h2", 0, "q", "y.jar", std::nullopt));
    ASSERT_TRUE(unsized.has_value());
    EXPECT_EQ(unsized->size_bytes, std::nullopt);
    EXPECT_EQ(number("SELECT count(*) FROM artifacts"), 2);
}

TEST_F(ArtifactRecordTest, LookupComparesTheHashExactlyAndFindsNothingWithoutAnError)
{
    auto empty = run(artifact::get_artifact(pool, "ab"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());

    ASSERT_TRUE(run(artifact::upsert_artifact(pool, "abcdef", 0, "p", "x.jar", 1)).has_value());
    auto upper = run(artifact::get_artifact(pool, "ABCDEF"));
    ASSERT_TRUE(upper.has_value());
    EXPECT_FALSE(upper->has_value());
}

TEST_F(ArtifactRecordTest, AnUnknownStoredCodeIsReturnedAsStoredAndIsNoContentType)
{
    artifact("h6", 6);
    auto row = run(artifact::get_artifact(pool, "h6"));
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ((*row)->content_type, 6);
    EXPECT_EQ(content_type_from_code((*row)->content_type), std::nullopt);
}

TEST_F(ArtifactRecordTest, DeletingTheArtifactRemovesItsReleasesAndClusterLinks)
{
    artifact("h1");
    sql("INSERT INTO provider_releases (provider, project_id, version_id, hash, display_name, display_version)"
        " VALUES (0, 'p', 'v', 'h1', 'P', '1');"
        "INSERT INTO provider_release_dependencies (provider, project_id, version_id, dependency_project_id, kind)"
        " VALUES (0, 'p', 'v', 'q', 'required');"
        "INSERT INTO cluster_artifacts (cluster_id, hash, cluster_file_name) VALUES (1, 'h1', 'x.jar');"
        "DELETE FROM artifacts WHERE hash = 'h1'");
    EXPECT_EQ(number("SELECT count(*) FROM provider_releases"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM provider_release_dependencies"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM cluster_artifacts"), 0);
}

TEST(ContentTypeWords, FolderWordsAndTheirVariantsNameTheSixTypes)
{
    struct Case {
        char const* word;
        std::optional<ContentType> expected;
    };
    Case const cases[] = {
        // The store's folder words, and their singular forms.
        {"mods", ContentType::Mod},
        {"mod", ContentType::Mod},
        {"resourcepacks", ContentType::ResourcePack},
        {"resourcepack", ContentType::ResourcePack},
        {"shaderpacks", ContentType::Shader},
        {"datapack", ContentType::DataPack},
        {"worlds", ContentType::World},
        {"modpack", ContentType::Modpack},
        // The game's own folder names and the short shader words.
        {"shaders", ContentType::Shader},
        {"shader", ContentType::Shader},
        {"saves", ContentType::World},
        // Lower-cased first.
        {"ResourcePacks", ContentType::ResourcePack},
        {"MODS", ContentType::Mod},
        // Anything else is no type.
        {"save", std::nullopt},
        {"plugins", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(content::content_type_from_word(c.word), c.expected);
    }
    for (auto code = 0; code <= 5; ++code) {
        auto type = *content_type_from_code(code);
        EXPECT_EQ(content::content_type_from_word(content::folder_word(type)), type);
    }
}

} // namespace
} // namespace korvel_db::testing
