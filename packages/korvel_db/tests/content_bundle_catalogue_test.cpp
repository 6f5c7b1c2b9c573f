#include <korvel_db/content/bundle_publish.hpp>

#include "content_test_support.hpp"

#include <korvel_db/dao/bundle.hpp>
#include <korvel_db/dao/package_metadata.hpp>

#include <korvel_testing/temp_dir.hpp>

namespace korvel_db::testing {
namespace {

namespace bundle = dao::bundle;
using bundle::BundleRow;
using content::StagedBundle;

BundleRow row(std::string remote_path, std::optional<std::string> name, std::string file_name, std::int64_t hidden = 0)
{
    BundleRow r;
    r.remote_path = std::move(remote_path);
    r.mc_version = "1.8.9";
    r.mc_loader = 1;
    r.file_name = std::move(file_name);
    r.name = std::move(name);
    r.disk_path = "caches/bundles/" + r.file_name;
    r.hidden = hidden;
    return r;
}

std::vector<std::string> remote_paths(std::vector<BundleRow> const& rows)
{
    std::vector<std::string> out;
    for (auto const& r : rows)
        out.push_back(r.remote_path);
    return out;
}

class BundleCatalogueTest : public ContentTest {
protected:
    StagedBundle staged(std::string remote_path)
    {
        StagedBundle s;
        s.remote_path = std::move(remote_path);
        s.mc_version = "1.8.9";
        s.loader = GameLoader::Forge;
        s.file_name = "pvp.zip";
        s.final_path = data.path() / "caches" / "bundles" / "pvp.zip";
        s.name = "PvP";
        s.etag = "\"e1\"";
        std::filesystem::create_directories(data.path() / "caches" / "bundles");
        return s;
    }

    korvel_testing::TempDir data;
    time_text::UtcTime const first_sync = *time_text::parse("2026-06-01T08:00:00Z");
    time_text::UtcTime const second_sync = *time_text::parse("2026-06-02T08:00:00.5Z");
};

TEST_F(BundleCatalogueTest, VisibleBundlesListUnnamedFirstThenByNameAndFileInByteOrder)
{
    for (auto const& r : {row("r-b", "B", "1.zip"), row("r-a2", "A", "2.zip"), row("r-none", std::nullopt, "9.zip"),
                          row("r-a1", "A", "1.zip"), row("r-lower", "b", "0.zip"), row("r-hidden", "A", "0.zip", 1)}) {
        ASSERT_TRUE(run(bundle::upsert_bundle(pool, r)).has_value());
    }
    auto other = row("r-other", "A", "0.zip");
    other.mc_loader = 4;
    ASSERT_TRUE(run(bundle::upsert_bundle(pool, other)).has_value());

    auto listed = run(bundle::list_bundles(pool, "1.8.9", 1));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(remote_paths(*listed), (std::vector<std::string>{"r-none", "r-a1", "r-a2", "r-b", "r-lower"}));
    EXPECT_TRUE(run(bundle::list_bundles(pool, "1.8.8", 1))->empty());
}

TEST_F(BundleCatalogueTest, ARepublishKeepsDescriptiveFieldsItLacksAndReplacesTheRest)
{
    auto first = row("r", "PvP", "old.zip", 1);
    first.version_id = "v1";
    first.category = "pvp";
    first.loader_version = "11.15";
    first.etag = "e1";
    first.synced_at = "t1";
    ASSERT_TRUE(run(bundle::upsert_bundle(pool, first)).has_value());

    auto second = row("r", std::nullopt, "new.zip", 0);
    second.mc_version = "1.8.8";
    second.mc_loader = 0;
    second.synced_at = "t2";
    auto stored = run(bundle::upsert_bundle(pool, second));
    ASSERT_TRUE(stored.has_value()) << stored.error().display();
    auto expected = second;
    expected.name = "PvP";
    expected.version_id = "v1";
    expected.category = "pvp";
    expected.loader_version = "11.15";
    expected.etag = "e1";
    EXPECT_EQ(*stored, expected);
}

TEST_F(BundleCatalogueTest, PublishingMovesTheArchiveAndRecordsItVisibleAndRelative)
{
    auto s = staged("bundles/pvp.zip");
    s.staging_path = data.path() / "caches" / "bundles" / ".pvp.zip.part";
    korvel_testing::write_text(*s.staging_path, "archive");

    auto published = run(content::publish_bundle(pool, s, data.path(), first_sync));
    ASSERT_TRUE(published.has_value()) << published.error().display();
    EXPECT_FALSE(std::filesystem::exists(*s.staging_path));
    EXPECT_EQ(korvel_testing::read_text(s.final_path), "archive");

    BundleRow expected = row("bundles/pvp.zip", "PvP", "pvp.zip");
    expected.disk_path = "caches/bundles/pvp.zip";
    expected.etag = "\"e1\"";
    expected.synced_at = "2026-06-01T08:00:00+00:00";
    EXPECT_EQ(*published, expected);
}

TEST_F(BundleCatalogueTest, RepublishingAHiddenArchiveShowsItAgainAndKeepsItsTag)
{
    auto s = staged("bundles/pvp.zip");
    ASSERT_TRUE(run(content::publish_bundle(pool, s, data.path(), first_sync)).has_value());
    sql("UPDATE bundles SET hidden = 1");
    EXPECT_TRUE(run(bundle::list_bundles(pool, "1.8.9", 1))->empty());

    auto again = staged("bundles/pvp.zip");
    again.etag.reset();
    again.name.reset();
    again.file_name = "pvp-2.zip";
    again.final_path = data.path() / "caches" / "bundles" / "pvp-2.zip";
    auto published = run(content::publish_bundle(pool, again, data.path(), second_sync));
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->hidden, 0);
    EXPECT_EQ(published->etag, "\"e1\"");
    EXPECT_EQ(published->name, "PvP");
    EXPECT_EQ(published->file_name, "pvp-2.zip");
    EXPECT_EQ(published->disk_path, "caches/bundles/pvp-2.zip");
    EXPECT_EQ(published->synced_at, "2026-06-02T08:00:00.500+00:00");
    EXPECT_EQ(run(bundle::list_bundles(pool, "1.8.9", 1))->size(), 1u);
}

TEST_F(BundleCatalogueTest, AnArchiveOutsideTheDataFolderKeepsItsWholePath)
{
    korvel_testing::TempDir elsewhere;
    auto s = staged("bundles/pvp.zip");
    s.final_path = elsewhere.path() / "pvp.zip";
    auto published = run(content::publish_bundle(pool, s, data.path(), first_sync));
    ASSERT_TRUE(published.has_value());
    EXPECT_EQ(published->disk_path, s.final_path.string());
}

TEST_F(BundleCatalogueTest, AFailedMoveWritesNothing)
{
    auto s = staged("bundles/pvp.zip");
    s.staging_path = data.path() / "caches" / "bundles" / "missing.part";
    auto published = run(content::publish_bundle(pool, s, data.path(), first_sync));
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(published.error().display(), "No such file or directory (os error 2)");
    EXPECT_EQ(number("SELECT count(*) FROM bundles"), 0);
}

TEST_F(BundleCatalogueTest, AnUnresolvedDataFolderFailsAfterTheMoveAndWritesNothing)
{
    auto s = staged("bundles/pvp.zip");
    s.staging_path = data.path() / "caches" / "bundles" / "pvp.part";
    korvel_testing::write_text(*s.staging_path, "archive");
    auto published = run(content::publish_bundle(pool, s, std::nullopt, first_sync));
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(published.error().display(), "Could not resolve launcher data directory");
    EXPECT_TRUE(std::filesystem::exists(s.final_path));
    EXPECT_EQ(number("SELECT count(*) FROM bundles"), 0);
}

TEST_F(BundleCatalogueTest, MetadataRewritesEveryFieldAndStampsTheWrite)
{
    namespace metadata = dao::package_metadata;
    ASSERT_TRUE(run(metadata::upsert_package_metadata(pool, 0, "proj", "Name", "Sum", "A, B", "https://icon")).has_value());
    sql("UPDATE package_metadata SET updated_at = 'long ago'");
    ASSERT_TRUE(run(metadata::upsert_package_metadata(pool, 0, "proj", "Name 2", "", "", std::nullopt)).has_value());
    ASSERT_TRUE(run(metadata::upsert_package_metadata(pool, 2, "proj", "Local", "", "", "https://other")).has_value());

    EXPECT_EQ(text("SELECT name || '|' || summary || '|' || author || '|' || ifnull(icon_url, 'NULL')"
                   " FROM package_metadata WHERE provider = 0"),
              "Name 2|||NULL");
    EXPECT_NE(text("SELECT updated_at FROM package_metadata WHERE provider = 0"), "long ago");
    EXPECT_EQ(number("SELECT count(*) FROM package_metadata WHERE summary IS NOT NULL"), 2);
}

} // namespace
} // namespace korvel_db::testing
