#include <korvel_db/content/release_record.hpp>

#include "content_test_support.hpp"

#include <korvel_db/dao/provider_release.hpp>

#include <korvel_testing/temp_dir.hpp>

namespace korvel_db::testing {
namespace {

namespace artifact = dao::artifact;
using artifact::DependencyKind;
using artifact::ProviderRelease;
using artifact::VersionDependency;
using content::PackageVersion;
using content::VersionFile;

time_text::UtcTime at(std::string_view text) { return *time_text::parse(text); }

ProviderRelease release(std::string hash, std::optional<std::string> published = "2024-05-01T10:00:00+00:00")
{
    return ProviderRelease{0, "proj", "ver", std::move(hash), "Example", "1.0", std::move(published),
                           "[\"1.8.9\"]", "[\"Forge\"]"};
}

class ProviderReleaseTest : public ContentTest {};

TEST_F(ProviderReleaseTest, UpsertKeepsOneRowPerVersionAndLeavesItsDependenciesAlone)
{
    artifact("h1");
    artifact("h2");
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, release("h1"))).has_value());
    ASSERT_TRUE(run(artifact::record_release_dependencies(pool, 0, "proj", "ver",
                                                          {{"dep", std::nullopt, DependencyKind::Required}}))
                    .has_value());
    auto stamp = text("SELECT dependencies_synced_at FROM provider_releases");
    ASSERT_TRUE(stamp.has_value());

    auto again = run(artifact::upsert_provider_release(pool, release("h2", std::nullopt)));
    ASSERT_TRUE(again.has_value()) << again.error().display();
    // The new hash, and no publication time: NULL replaces the stored one.
    EXPECT_EQ(*again, release("h2", std::nullopt));
    EXPECT_EQ(number("SELECT count(*) FROM provider_releases"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM provider_release_dependencies"), 1);
    EXPECT_EQ(text("SELECT dependencies_synced_at FROM provider_releases"), stamp);
}

TEST_F(ProviderReleaseTest, UpsertOfAFileWithoutArtifactRowFailsAndWritesNothing)
{
    auto orphan = run(artifact::upsert_provider_release(pool, release("nope")));
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().display(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
    EXPECT_EQ(number("SELECT count(*) FROM provider_releases"), 0);
}

TEST_F(ProviderReleaseTest, LookupByHashFindsOneOfTheFilesReleasesOrNone)
{
    artifact("h1");
    auto none = run(artifact::get_provider_release_by_hash(pool, "h1"));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, std::nullopt);

    auto first = release("h1");
    auto second = release("h1");
    second.project_id = "other";
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, first)).has_value());
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, second)).has_value());
    auto found = run(artifact::get_provider_release_by_hash(pool, "h1"));
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_TRUE(**found == first || **found == second);
}

TEST_F(ProviderReleaseTest, AnEmptyDependencyListIsStampedWithoutRows)
{
    artifact("h1");
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, release("h1"))).has_value());
    EXPECT_EQ(text("SELECT dependencies_synced_at FROM provider_releases"), std::nullopt);
    ASSERT_TRUE(run(artifact::record_release_dependencies(pool, 0, "proj", "ver", {})).has_value());
    EXPECT_EQ(number("SELECT count(*) FROM provider_release_dependencies"), 0);
    EXPECT_NE(text("SELECT dependencies_synced_at FROM provider_releases"), std::nullopt);
}

TEST_F(ProviderReleaseTest, DependencyRowsStoreAbsentIdsAsEmptyAndARepeatKeepsTheLaterKind)
{
    artifact("h1");
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, release("h1"))).has_value());
    std::vector<VersionDependency> const first{{"a", std::nullopt, DependencyKind::Required},
                                               {std::nullopt, "v9", DependencyKind::Embedded},
                                               {"a", std::nullopt, DependencyKind::Incompatible}};
    ASSERT_TRUE(run(artifact::record_release_dependencies(pool, 0, "proj", "ver", first)).has_value());
    auto rows = run(artifact::list_release_dependencies(pool, 0, "proj", "ver"));
    ASSERT_TRUE(rows.has_value());
    std::sort(rows->begin(), rows->end(),
              [](auto const& x, auto const& y) { return x.dependency_project_id < y.dependency_project_id; });
    EXPECT_EQ(*rows, (std::vector<artifact::ReleaseDependencyRow>{{"", "v9", "embedded"}, {"a", "", "incompatible"}}));

    // A second recording replaces the list.
    ASSERT_TRUE(run(artifact::record_release_dependencies(pool, 0, "proj", "ver",
                                                          {{"b", std::nullopt, DependencyKind::Optional}}))
                    .has_value());
    EXPECT_EQ(number("SELECT count(*) FROM provider_release_dependencies"), 1);
}

TEST_F(ProviderReleaseTest, AFailedDependencyRecordingKeepsThePreviousRowsAndStamp)
{
    artifact("h1");
    ASSERT_TRUE(run(artifact::upsert_provider_release(pool, release("h1"))).has_value());
    ASSERT_TRUE(run(artifact::record_release_dependencies(pool, 0, "proj", "ver",
                                                          {{"keep", std::nullopt, DependencyKind::Required}}))
                    .has_value());
    sql("UPDATE provider_releases SET dependencies_synced_at = 'before'");
    sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON provider_release_dependencies"
        " WHEN NEW.dependency_project_id = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = run(artifact::record_release_dependencies(
        pool, 0, "proj", "ver", {{"new", std::nullopt, DependencyKind::Required}, {"bad", std::nullopt, DependencyKind::Required}}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "error returned from database: (code: 1811) refused");
    EXPECT_EQ(text("SELECT group_concat(dependency_project_id) FROM provider_release_dependencies"), "keep");
    EXPECT_EQ(text("SELECT dependencies_synced_at FROM provider_releases"), "before");
}

TEST(ProviderKinds, CodesNamesAndFolderWords)
{
    EXPECT_EQ(artifact::provider_kind_from_code(0), artifact::ProviderKind::Modrinth);
    EXPECT_EQ(artifact::provider_kind_from_code(2), artifact::ProviderKind::Local);
    EXPECT_EQ(artifact::provider_kind_from_code(3), std::nullopt);
    EXPECT_EQ(artifact::display_name(artifact::ProviderKind::CurseForge), "CurseForge");
    EXPECT_EQ(artifact::folder_word(artifact::ProviderKind::CurseForge), "curseforge");
    EXPECT_EQ(artifact::parse_dependency_kind("embedded"), DependencyKind::Embedded);
    EXPECT_EQ(artifact::parse_dependency_kind("Required"), std::nullopt);
}

class ReleaseRecordTest : public ContentTest {
protected:
    PackageVersion version()
    {
        PackageVersion v;
        v.id = "ver";
        v.project_id = "proj";
        v.name = "Example 1.0";
        v.version_number = "1.0";
        v.game_versions = {"1.8.9", "1.8.8"};
        v.loaders = {GameLoader::Forge, GameLoader::Vanilla};
        v.dependencies = {{"lib", std::nullopt, DependencyKind::Required}, {std::nullopt, "v2", DependencyKind::Optional}};
        v.date_published = at("2024-05-01T10:00:00.250Z");
        return v;
    }

    // A stored file at a path relative to the data folder, present on disk.
    void stored_file(std::string const& hash)
    {
        sql("INSERT INTO artifacts (hash, content_type, path, file_name, size_bytes) VALUES ('" + hash +
            "', 0, 'metadata/packages/mods/modrinth/" + hash + ".jar', 'example.jar', 321)");
        std::filesystem::create_directories(data.path() / "metadata/packages/mods/modrinth");
        korvel_testing::write_text(data.path() / ("metadata/packages/mods/modrinth/" + hash + ".jar"), "jar");
    }

    korvel_testing::TempDir data;
    time_text::UtcTime const now = at("2030-01-01T00:00:00Z");
};

TEST_F(ReleaseRecordTest, RecordingWritesTheReleaseTextsAndTheDependencies)
{
    stored_file("h1");
    auto recorded = run(content::record_release_with_dependencies(pool, 0, "proj", "h1", version()));
    ASSERT_TRUE(recorded.has_value()) << recorded.error().display();
    auto stored = run(artifact::get_provider_release(pool, 0, "proj", "ver"));
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_EQ(**stored, (ProviderRelease{0, "proj", "ver", "h1", "Example 1.0", "1.0", "2024-05-01T10:00:00.250+00:00",
                                         R"(["1.8.9","1.8.8"])", R"(["Forge","minecraft"])"}));
    EXPECT_EQ(number("SELECT count(*) FROM provider_release_dependencies"), 2);
    EXPECT_NE(text("SELECT dependencies_synced_at FROM provider_releases"), std::nullopt);
}

TEST_F(ReleaseRecordTest, AListThatIsNotJsonTextFailsBeforeAnythingIsWritten)
{
    stored_file("h1");
    auto bad = version();
    bad.game_versions = {"1.8.9", "\xff"};
    auto recorded = run(content::record_release_with_dependencies(pool, 0, "proj", "h1", bad));
    ASSERT_FALSE(recorded.has_value());
    EXPECT_EQ(recorded.error().display(),
              "Unable to parse JSON: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
    EXPECT_EQ(number("SELECT count(*) FROM provider_releases"), 0);
}

TEST_F(ReleaseRecordTest, AFailedStatementIsTheDatabaseError)
{
    auto recorded = run(content::record_release_with_dependencies(pool, 0, "proj", "unstored", version()));
    ASSERT_FALSE(recorded.has_value());
    EXPECT_EQ(recorded.error().display(),
              "Database execution failed: error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST_F(ReleaseRecordTest, TheCachedDetailRebuildsTheVersionFromTheRecords)
{
    stored_file("h1");
    ASSERT_TRUE(run(content::record_release_with_dependencies(pool, 0, "proj", "h1", version())).has_value());
    auto detail = run(content::cached_version_detail(pool, data.path(), 0, "proj", "ver", now));
    ASSERT_TRUE(detail.has_value());
    PackageVersion expected = version();
    expected.files = {VersionFile{"h1", "", "example.jar", 321, true}};
    // The dependency rows come in no fixed order.
    auto by_project = [](VersionDependency const& a, VersionDependency const& b) { return a.project_id < b.project_id; };
    std::sort(detail->dependencies.begin(), detail->dependencies.end(), by_project);
    std::sort(expected.dependencies.begin(), expected.dependencies.end(), by_project);
    EXPECT_EQ(*detail, expected);
}

TEST_F(ReleaseRecordTest, TheCachedDetailIsNoneWhenAnythingItNeedsIsMissing)
{
    stored_file("h1");
    ASSERT_TRUE(run(content::record_release_with_dependencies(pool, 0, "proj", "h1", version())).has_value());
    // No release of that version.
    EXPECT_EQ(run(content::cached_version_detail(pool, data.path(), 0, "proj", "other", now)), std::nullopt);
    // No data folder.
    EXPECT_EQ(run(content::cached_version_detail(pool, std::nullopt, 0, "proj", "ver", now)), std::nullopt);
    // The stored file was deleted from the store.
    std::filesystem::remove(data.path() / "metadata/packages/mods/modrinth/h1.jar");
    EXPECT_EQ(run(content::cached_version_detail(pool, data.path(), 0, "proj", "ver", now)), std::nullopt);
}

TEST_F(ReleaseRecordTest, TheCachedDetailPassesOverWhatItCannotRead)
{
    stored_file("h1");
    sql("UPDATE artifacts SET size_bytes = NULL");
    sql("INSERT INTO provider_releases (provider, project_id, version_id, hash, display_name, display_version,"
        " published_at, mc_versions, mc_loaders) VALUES (1, 'proj', 'ver', 'h1', 'N', '2', NULL, '[\"1.8.9\"] x',"
        " '[\"Forge\",\"Rift\"]');"
        "INSERT INTO provider_release_dependencies (provider, project_id, version_id, dependency_project_id,"
        " dependency_version_id, kind) VALUES (1, 'proj', 'ver', 'a', '', 'REQUIRED'), (1, 'proj', 'ver', 'b', '', 'optional')");
    auto detail = run(content::cached_version_detail(pool, data.path(), 1, "proj", "ver", now));
    ASSERT_TRUE(detail.has_value());
    // Trailing text spoils the versions, one unknown loader the loaders.
    EXPECT_TRUE(detail->game_versions.empty());
    EXPECT_TRUE(detail->loaders.empty());
    // The capitalised kind is left out; an empty version id is no version.
    EXPECT_EQ(detail->dependencies, (std::vector<VersionDependency>{{"b", std::nullopt, DependencyKind::Optional}}));
    EXPECT_EQ(detail->date_published, now);
    EXPECT_EQ(detail->files.at(0).size, 0);
}

TEST_F(ReleaseRecordTest, LoaderListsDecodeOnlyTheSixNames)
{
    stored_file("h1");
    struct Case {
        char const* name;
        char const* stored;
        std::vector<GameLoader> expected;
    };
    Case const cases[] = {
        {"vanilla", R"(["minecraft"])", {GameLoader::Vanilla}},
        {"all six", R"(["minecraft","Forge","NeoForge","Quilt","Fabric","Ornithe"])",
         {GameLoader::Vanilla, GameLoader::Forge, GameLoader::NeoForge, GameLoader::Quilt, GameLoader::Fabric,
          GameLoader::Ornithe}},
        {"case matters", R"(["forge"])", {}},
        {"not strings", R"([1])", {}},
        {"not an array", R"("Forge")", {}},
    };
    sql("INSERT INTO provider_releases (provider, project_id, version_id, hash, display_name, display_version)"
        " VALUES (0, 'proj', 'ver', 'h1', 'N', '1')");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        sql(std::string("UPDATE provider_releases SET mc_loaders = '") + c.stored + "'");
        auto detail = run(content::cached_version_detail(pool, data.path(), 0, "proj", "ver", now));
        ASSERT_TRUE(detail.has_value());
        EXPECT_EQ(detail->loaders, c.expected);
    }
}

TEST_F(ReleaseRecordTest, TheSystemClockDatesAReleaseWithoutPublicationTime)
{
    stored_file("h1");
    sql("INSERT INTO provider_releases (provider, project_id, version_id, hash, display_name, display_version)"
        " VALUES (0, 'proj', 'ver', 'h1', 'N', '1')");
    auto before = std::chrono::system_clock::now();
    auto detail = run(content::cached_version_detail(pool, data.path(), 0, "proj", "ver"));
    ASSERT_TRUE(detail.has_value());
    EXPECT_GE(detail->date_published, before);
    EXPECT_LE(detail->date_published, std::chrono::system_clock::now());
}

} // namespace
} // namespace korvel_db::testing
