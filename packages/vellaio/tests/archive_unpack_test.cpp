#include "vellaio/archive/unpack.hpp"

#include "archive_zip_builder.hpp"
#include "vellaio/archive/entry_names.hpp"
#include "vellaio/archive/entry_reads.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>

namespace vellaio::archive {
namespace {

namespace fs = std::filesystem;
using korvel_testing::read_text;
using testing::EntryPlan;
using testing::ZipBuilder;

class Unpacking : public korvel_testing::RuntimeTest {
protected:
    Path dest() const { return dir / "out"; }
    korvel_testing::TempDir dir;
};

// A fixture jar from real mod metadata, with the folder entries a jar tool writes.
Bytes real_mod_jar()
{
    auto const fixtures = Path(KORVEL_FIXTURES_DIR) / "mod-metadata";
    return ZipBuilder()
        .add("META-INF/", "")
        .add("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", 8)
        .add("mcmod.info", korvel_testing::read_text(fixtures / "mcmod.info" / "sk1ermod-chroma-spinner-1.8.9.mcmod.info"), 8)
        .add("fabric.mod.json", korvel_testing::read_text(fixtures / "fabric.mod.json" / "sodium-template.fabric.mod.json"), 8)
        .add("META-INFO.txt", "not metadata")
        .add("lib/x.dll", "binary")
        .build();
}

TEST_F(Unpacking, RealModJarUnpacksWholeOrWithoutMetaInf)
{
    auto const fixtures = Path(KORVEL_FIXTURES_DIR) / "mod-metadata";
    ASSERT_TRUE(run(unzip_bytes_filtered(real_mod_jar(), dest() / "all", {})));
    EXPECT_EQ(read_text(dest() / "all" / "mcmod.info"),
              read_text(fixtures / "mcmod.info" / "sk1ermod-chroma-spinner-1.8.9.mcmod.info"));
    EXPECT_TRUE(fs::is_regular_file(dest() / "all" / "META-INF" / "MANIFEST.MF"));
    EXPECT_TRUE(fs::is_regular_file(dest() / "all" / "META-INFO.txt"));

    auto skip_meta_inf = [](std::string_view name) { return !is_meta_inf_entry(name); };
    ASSERT_TRUE(run(unzip_bytes_filtered(real_mod_jar(), dest() / "game", skip_meta_inf)));
    EXPECT_FALSE(fs::exists(dest() / "game" / "META-INF"));
    EXPECT_FALSE(fs::exists(dest() / "game" / "META-INFO.txt"));
    EXPECT_EQ(read_text(dest() / "game" / "lib" / "x.dll"), "binary");
}

TEST_F(Unpacking, FoldersAreMadeOnTheWayAndEmptyArchivesCreateNothing)
{
    ASSERT_TRUE(run(unzip_bytes_filtered(ZipBuilder().add("a/b/c.txt", "c").add("data/", "").build(), dest(), {})));
    EXPECT_EQ(read_text(dest() / "a" / "b" / "c.txt"), "c");
    EXPECT_TRUE(fs::is_directory(dest() / "data"));

    ASSERT_TRUE(run(unzip_bytes_filtered(ZipBuilder().build(), dir / "empty", {})));
    EXPECT_FALSE(fs::exists(dir / "empty"));
    auto reject_all = [](std::string_view) { return false; };
    ASSERT_TRUE(run(unzip_bytes_filtered(ZipBuilder().add("x", "x").build(), dir / "rejected", reject_all)));
    EXPECT_FALSE(fs::exists(dir / "rejected"));
    ASSERT_TRUE(run(extract_zip(dir / "e.zip", dir / "e")).has_value() == false);
}

TEST_F(Unpacking, LaterDuplicateWinsAndExistingFilesAreTruncated)
{
    korvel_testing::write_text(dest() / "a.txt", "a much longer old content");
    ASSERT_TRUE(run(unzip_bytes_filtered(ZipBuilder().add("a.txt", "first").add("a.txt", "2nd").build(), dest(), {})));
    EXPECT_EQ(read_text(dest() / "a.txt"), "2nd");
}

TEST_F(Unpacking, HostileNamesStayInsideTheDestination)
{
    fs::create_directories(dest());
    // A link already in the destination must not carry writes outside it.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dest() / "linked");
    korvel_testing::write_text(dir / "outside.txt", "keep");
    fs::create_symlink(dir / "outside.txt", dest() / "victim.txt");

    auto bytes = ZipBuilder()
                     .add("../../escape.txt", "1")
                     .add("/abs/path.txt", "2")
                     .add("C:\\drive\\x.txt", "3")
                     .add("aux.txt", "device")
                     .add("docs/CON.txt", "device")
                     .add("victim.txt", "replaced")
                     .add("ok.txt", "after the device names")
                     .build();
    ASSERT_TRUE(run(unzip_bytes_filtered(bytes, dest(), {})));
    EXPECT_EQ(read_text(dest() / "escape.txt"), "1");
    EXPECT_EQ(read_text(dest() / "abs" / "path.txt"), "2");
    EXPECT_EQ(read_text(dest() / "C" / "drive" / "x.txt"), "3");
    EXPECT_EQ(read_text(dest() / "ok.txt"), "after the device names");
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    // The link was replaced by the file; its target kept its content.
    EXPECT_FALSE(fs::is_symlink(dest() / "victim.txt"));
    EXPECT_EQ(read_text(dest() / "victim.txt"), "replaced");
    EXPECT_EQ(read_text(dir / "outside.txt"), "keep");

    auto through_link = run(unzip_bytes_filtered(ZipBuilder().add("linked/x.txt", "x").build(), dest(), {}));
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().display(), "trying to unpack outside of destination path: " + dest().string());
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "x.txt"));
}

TEST_F(Unpacking, CeilingStopsOneBytePastTheDeclaredTotal)
{
    auto bytes = ZipBuilder().add("one", "123456").add("two", "abcdef").build();
    struct Case {
        char const* name;
        std::uint64_t declared;
        bool succeeds;
    };
    for (auto const& c : {Case{"exact total", 12, true}, Case{"two bytes short", 10, false}}) {
        SCOPED_TRACE(c.name);
        auto reader = ZipReader::open(ZipStream::from_borrowed(bytes));
        ASSERT_TRUE(reader);
        auto const out = dest() / c.name;
        auto result = run(unpack_entries(std::move(*reader), out, UnpackOptions{.declared_size = c.declared}));
        EXPECT_EQ(result.has_value(), c.succeeds);
        if (!c.succeeds) {
            EXPECT_EQ(result.error().display(), "the archive unpacks to more than the 10 bytes it declares");
            // Allowance 4, and one byte more.
            EXPECT_EQ(read_text(out / "two"), "abcde");
        }
        EXPECT_EQ(read_text(out / "one"), "123456");
    }
}

TEST_F(Unpacking, ZipBombStopsAtTheDeclaredSizeOnDisk)
{
    // 200 MiB of zeros that declare 1 KiB: the copy stops one byte past it.
    std::string const zeros(200u << 20, '\0');
    auto bomb = ZipBuilder()
                    .add(EntryPlan{.name = "bomb.bin", .data = zeros, .method = 8, .declared = 1024})
                    .build();
    ASSERT_LT(bomb.size(), 1u << 20);
    auto result = run(unzip_bytes_filtered(bomb, dest(), {}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "the archive unpacks to more than the 1024 bytes it declares");
    EXPECT_EQ(fs::file_size(dest() / "bomb.bin"), 1025u);
}

TEST_F(Unpacking, ArchiveDeclaringMoreThanTheDiskHoldsIsRefusedBeforeWriting)
{
    auto bytes = ZipBuilder()
                     .add("small", "x")
                     .add(EntryPlan{.name = "huge", .data = "y", .declared = std::uint64_t{1} << 60})
                     .zip64()
                     .build();
    auto result = run(unzip_bytes_filtered(bytes, dest(), {}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::StorageFull));
    EXPECT_TRUE(result.error().display().starts_with("the archive unpacks to 1152921504606846977 bytes, more than the "));
    EXPECT_FALSE(fs::exists(dest() / "small"));
}

TEST_F(Unpacking, DamagedEntriesEndTheUnpackingAndLeaveWhatCameBefore)
{
    struct Case {
        char const* name;
        EntryPlan bad;
        char const* text;
        char const* left;
    };
    Case const cases[] = {
        {"bad local header", EntryPlan{.name = "b.txt", .data = "b", .bad_local_signature = true},
         "Encountered an unexpected header (actual: 0x8074b50, expected: 0x4034b50).", ""},
        {"crc mismatch", EntryPlan{.name = "b.txt", .data = "bbbb", .crc = 1}, "the entry's data does not match its CRC-32", "bbbb"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const out = dest() / c.name;
        auto bytes = ZipBuilder().add("a.txt", "a").add(c.bad).add("c.txt", "c").build();
        auto result = run(unzip_bytes_filtered(bytes, out, {}));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.text);
        EXPECT_EQ(read_text(out / "a.txt"), "a");
        EXPECT_EQ(read_text(out / "b.txt"), c.left);
        EXPECT_FALSE(fs::exists(out / "c.txt"));
    }
    auto not_zip = run(unzip_bytes_filtered(Bytes{}, dir / "none", {}));
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().display(), "unable to locate the end of central directory record");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(Unpacking, ExtractZipFromDiskWithFilterAndMapping)
{
    ZipBuilder().add("jre/bin/java", "exe").add("jre/lib/rt.jar", "jar").add("readme", "r").write(dir / "rt.zip");
    ASSERT_TRUE(run(extract_zip(dir / "rt.zip", dest() / "plain")));
    EXPECT_EQ(read_text(dest() / "plain" / "jre" / "bin" / "java"), "exe");

    auto only_jre = [](std::string_view name) { return name.starts_with("jre/"); };
    auto strip_jre = [](std::string_view name) { return std::string(name.substr(4)); };
    ASSERT_TRUE(run(extract_zip_filtered(dir / "rt.zip", dest() / "mapped", only_jre, strip_jre)));
    EXPECT_EQ(read_text(dest() / "mapped" / "lib" / "rt.jar"), "jar");
    EXPECT_FALSE(fs::exists(dest() / "mapped" / "readme"));

    auto missing = run(extract_zip(dir / "absent.zip", dest() / "x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST_F(Unpacking, ManyEntryArchivesFromDiskKeepTheLaterDuplicateAndReportDamage)
{
    // Enough entries for several writer threads.
    ZipBuilder sound;
    ZipBuilder damaged;
    for (int i = 0; i < 400; ++i) {
        auto const name = "d" + std::to_string(i % 9) + "/f" + std::to_string(i);
        sound.add(name, name, 8);
        damaged.add(name, name, 8);
        if (i == 10 || i == 390) {
            sound.add("dup.txt", "copy " + std::to_string(i));
            damaged.add("dup.txt", "copy " + std::to_string(i));
        }
    }
    damaged.add(EntryPlan{.name = "bad.bin", .data = "bad", .crc = 7});
    sound.write(dir / "many.zip");
    damaged.write(dir / "damaged.zip");
    ASSERT_TRUE(run(extract_zip(dir / "many.zip", dest())));
    EXPECT_EQ(read_text(dest() / "dup.txt"), "copy 390");
    EXPECT_EQ(read_text(dest() / "d3" / "f399"), "d3/f399");
    auto result = run(extract_zip(dir / "damaged.zip", dir / "damaged"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "the entry's data does not match its CRC-32");
}

TEST(UnpackingPool, HundredParallelExtractionsOnFourBlockingThreadsFinish)
{
    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 4, .max_blocking_threads = 4});
    korvel_testing::TempDir dir;
    ZipBuilder builder;
    for (int i = 0; i < 20; ++i)
        builder.add("d" + std::to_string(i % 4) + "/f" + std::to_string(i), std::string(1000 + i, 'x'), 8);
    builder.write(dir / "a.zip");
    std::vector<std::future<Result<void>>> futures;
    for (int i = 0; i < 100; ++i)
        futures.push_back(boost::asio::co_spawn(runtime.context(), extract_zip(dir / "a.zip", dir / ("out" + std::to_string(i))),
                                                boost::asio::use_future));
    int ok = 0;
    for (auto& f : futures)
        ok += f.get().has_value() ? 1 : 0;
    EXPECT_EQ(ok, 100);
    EXPECT_EQ(read_text(dir / "out99" / "d3" / "f19"), std::string(1019, 'x'));
}

// ---- Reading file entries -----------------------------------------------------------

class FileEntries : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(FileEntries, CapHoldsAtTheBoundaryAndSkipsPastItWithAWarning)
{
    std::string const exact(ENTRY_BYTE_CAP, 'e');
    std::string const inflating(20u << 20, 'i');
    ZipBuilder()
        .add("META-INF/", "")
        .add("exact.bin", exact, 8)
        .add(EntryPlan{.name = "declared.bin", .data = "d", .declared = ENTRY_BYTE_CAP + 1})
        .add(EntryPlan{.name = "inflating.bin", .data = inflating, .method = 8, .declared = 100})
        .add("after.txt", "after")
        .add("after.txt", "twice")
        .write(dir / "cap.zip");
    korvel_testing::LogCapture log("warn");
    std::vector<std::string> offered;
    auto record = [&offered](std::string_view name) {
        offered.emplace_back(name);
        return true;
    };
    auto entries = run(read_zip_file_entries(dir / "cap.zip", record));
    ASSERT_TRUE(entries) << entries.error().display();
    std::vector<std::string> const expected_offered = {"exact.bin", "declared.bin", "inflating.bin", "after.txt", "after.txt"};
    EXPECT_EQ(offered, expected_offered);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].first, "exact.bin");
    EXPECT_EQ((*entries)[0].second.size(), ENTRY_BYTE_CAP);
    EXPECT_EQ((*entries)[2].second, Bytes({'t', 'w', 'i', 'c', 'e'}));
    auto const zip = (dir / "cap.zip").string();
    EXPECT_TRUE(log.contains("skipping 'declared.bin' in " + zip + ": declares 16777217 bytes over the 16777216 byte entry cap"));
    EXPECT_TRUE(log.contains("skipping 'inflating.bin' in " + zip + ": decompressed past the 16777216 byte entry cap"));
}

TEST_F(FileEntries, DamageMattersOnlyInAcceptedEntries)
{
    ZipBuilder()
        .add(EntryPlan{.name = "broken.bin", .data = "x", .method = 8, .compressed = Bytes{0xFF, 0xFF}})
        .add("good.txt", "good")
        .write(dir / "d.zip");
    auto only_good = [](std::string_view name) { return name == "good.txt"; };
    auto good = run(read_zip_file_entries(dir / "d.zip", only_good));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->size(), 1u);
    auto everything = [](std::string_view) { return true; };
    auto all = run(read_zip_file_entries(dir / "d.zip", everything));
    ASSERT_FALSE(all);
    ASSERT_NE(all.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(all.error().display(), "corrupt deflate stream");
}

} // namespace
} // namespace vellaio::archive
