#include "vellaio/archive/zip_reader.hpp"

#include "archive_zip_builder.hpp"
#include "vellaio/archive/entry_reads.hpp"
#include "vellaio/archive/indexed_zip.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace vellaio::archive {
namespace {

using testing::EntryPlan;
using testing::ZipBuilder;

std::string text_of(Bytes const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ZipReading : public korvel_testing::RuntimeTest {
protected:
    Path write(std::string const& name, ZipBuilder const& builder)
    {
        auto const path = dir / name;
        builder.write(path);
        return path;
    }
    korvel_testing::TempDir dir;
};

// ---- Opening -------------------------------------------------------------------

TEST_F(ZipReading, OpeningFailuresCarryTheirFixedTexts)
{
    struct Case {
        char const* name;
        Bytes bytes;
        char const* text;
    };
    std::string const words(4000, 'w');
    Case const cases[] = {
        {"empty buffer", {}, "unable to locate the end of central directory record"},
        {"plain text", Bytes(words.begin(), words.end()), "unable to locate the end of central directory record"},
        {"split archive", ZipBuilder().add("a.txt", "a").split().build(), "feature not supported: 'Spanned/split files'"},
        {"unknown method on an entry never asked for",
         ZipBuilder().add("a.txt", "a").add(EntryPlan{.name = "b.bin", .data = "b", .method = 12}).build(),
         "compression not supported: 12"},
        {"bad central signature", ZipBuilder().add("a.txt", "a").add("b.txt", "b").bad_central_signature_at(1).build(),
         "Encountered an unexpected header (actual: 0x12345678, expected: 0x2014b50)."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run(zip_reader_from_stream(ZipStream::from_bytes(c.bytes)));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().as<VellaIOError::AsyncZipError>(), nullptr) << result.error().debug();
        EXPECT_EQ(result.error().display(), c.text);
    }
}

TEST_F(ZipReading, MissingFileIsAnIoErrorWithoutThePath)
{
    auto result = run(open_zip_reader(dir / "absent.zip"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(result.error().display(), "No such file or directory (os error 2)");
}

TEST_F(ZipReading, ArchiveCommentOfMaximalLengthStillFindsTheEndRecord)
{
    auto path = write("c.zip", ZipBuilder().add("a.txt", "hello").comment(std::string(65535, 'c')));
    auto reader = run(open_zip_reader(path));
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(reader->entries().size(), 1u);
}

// ---- Names ---------------------------------------------------------------------

TEST_F(ZipReading, NamesAreUtf8WhenFlaggedCp437OtherwiseAndUnicodePathWins)
{
    auto path = write("names.zip", ZipBuilder()
                                       .add(EntryPlan{.name = "plain.txt", .data = "1"})
                                       .add(EntryPlan{.name = "caf\xC3\xA9.txt", .data = "2", .utf8_flag = true})
                                       .add(EntryPlan{.name = "caf\x82.txt", .data = "3"})
                                       .add(EntryPlan{.name = "\x8E\x99.txt", .data = "4", .unicode_path = "\xC3\x84\xC3\x96.txt"})
                                       .add("dir/", "")
                                       .add("dir/x", "5")
                                       .add("dir/x", "6"));
    auto names = run(zip_entry_names(path));
    ASSERT_TRUE(names) << names.error().display();
    std::vector<std::string> const expected = {"plain.txt", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "\xC3\x84\xC3\x96.txt",
                                               "dir/",      "dir/x",           "dir/x"};
    EXPECT_EQ(*names, expected);
}

TEST_F(ZipReading, FlaggedNameThatIsNotUtf8MakesTheArchiveInconsistent)
{
    auto bytes = ZipBuilder().add(EntryPlan{.name = "bad\xFF.txt", .data = "x", .utf8_flag = true}).build();
    auto reader = run(zip_reader_from_stream(ZipStream::from_bytes(bytes)));
    ASSERT_FALSE(reader);
    ASSERT_NE(reader.error().as<VellaIOError::AsyncZipError>(), nullptr);
    EXPECT_EQ(reader.error().display(), "Zip archive inconsistent");
}

// ---- Entry data ------------------------------------------------------------------

TEST_F(ZipReading, StoredDeflatedAndZip64EntriesDecode)
{
    std::string const big(300'000, 'q');
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "plain");
        auto bytes = ZipBuilder().add("s.txt", "stored").add("d.txt", big, 8).zip64(zip64).build();
        auto reader = ZipReader::open(ZipStream::from_borrowed(bytes));
        ASSERT_TRUE(reader) << reader.error().display();
        EXPECT_EQ(reader->entries()[1].method, CompressionMethod::Deflate);
        EXPECT_EQ(reader->entries()[1].uncompressed_size, big.size());
        EXPECT_EQ(text_of(read_entry_bounded(*reader, 0, 100).value()), "stored");
        EXPECT_EQ(text_of(read_entry_bounded(*reader, 1, 1'000'000).value()), big);
    }
}

TEST_F(ZipReading, DamagedEntryDataIsAReadErrorNeverAcceptedSilently)
{
    struct Case {
        char const* name;
        EntryPlan plan;
        char const* text;
    };
    std::string const data = "some content";
    Case const cases[] = {
        {"wrong crc", EntryPlan{.name = "a", .data = data, .crc = 0xDEADBEEF}, "the entry's data does not match its CRC-32"},
        {"stored entry cut short", EntryPlan{.name = "a", .data = data, .declared = 40}, "the entry's data does not match its declared size"},
        {"corrupt deflate", EntryPlan{.name = "a", .data = data, .method = 8, .compressed = Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
         "corrupt deflate stream"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = ZipBuilder().add(c.plan).add("ok", "fine").build();
        auto reader = ZipReader::open(ZipStream::from_bytes(bytes));
        ASSERT_TRUE(reader) << reader.error().display();
        auto read = read_entry_bounded(*reader, 0, 1000);
        ASSERT_FALSE(read);
        ASSERT_NE(read.error().as<VellaIOError::IOError>(), nullptr);
        EXPECT_EQ(read.error().display(), c.text);
        // The reader stays usable for the next entry.
        EXPECT_EQ(text_of(read_entry_bounded(*reader, 1, 1000).value()), "fine");
    }
}

TEST_F(ZipReading, LocalHeaderWithoutItsSignatureFailsOpeningTheEntry)
{
    auto bytes = ZipBuilder().add(EntryPlan{.name = "a.txt", .data = "x", .bad_local_signature = true}).build();
    auto reader = ZipReader::open(ZipStream::from_bytes(bytes));
    ASSERT_TRUE(reader);
    auto entry = reader->open_entry(0);
    ASSERT_FALSE(entry);
    ASSERT_NE(entry.error().as<VellaIOError::AsyncZipError>(), nullptr);
    EXPECT_EQ(entry.error().display(), "Encountered an unexpected header (actual: 0x8074b50, expected: 0x4034b50).");
}

TEST_F(ZipReading, Deflate64EntriesMadeBy7zipDecodeAndVerify)
{
    if (std::system("command -v 7zz > /dev/null") != 0)
        GTEST_SKIP() << "7zz (Debian package 7zip) is not installed";
    // Text with long-range repeats exercises the 64 KiB window and long lengths.
    std::mt19937 rng(7);
    std::string content;
    std::string const block = [&] {
        std::string b(90'000, ' ');
        for (auto& ch : b)
            ch = static_cast<char>('a' + rng() % 26);
        return b;
    }();
    for (int i = 0; i < 5; ++i)
        content += block.substr(0, 70'000 + static_cast<std::size_t>(i) * 1000) + std::string(70'000, 'z');
    korvel_testing::write_text(dir / "src" / "data.txt", content);
    korvel_testing::write_text(dir / "src" / "small.txt", "tiny");
    auto const zip = dir / "d64.zip";
    auto const command = "cd '" + (dir / "src").string() + "' && 7zz a -tzip -mm=Deflate64 '" + zip.string() + "' data.txt small.txt > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto archive = run(open(zip));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(archive->entries()[0].method, CompressionMethod::Deflate64);
    EXPECT_EQ(text_of(run(archive->read_entry("data.txt")).value()), content);
    EXPECT_EQ(text_of(run(archive->read_entry("small.txt")).value()), "tiny");
}

// ---- IndexedZip ------------------------------------------------------------------

TEST_F(ZipReading, IndexSkipsFoldersKeepsTheLaterDuplicateAndHonoursTheFilter)
{
    auto path = write("i.zip", ZipBuilder()
                                   .add("config/", "")
                                   .add("a.json", "first")
                                   .add("a.json", "second")
                                   .add("b\\", "backslash")
                                   .add("", "nameless")
                                   .add("skip.txt", "no"));
    auto reject_skip = [](std::string_view name) { return name != "skip.txt"; };
    auto archive = run(open(path, reject_skip));
    ASSERT_TRUE(archive) << archive.error().display();
    EXPECT_EQ(text_of(run(archive->read_entry("a.json")).value()), "second");
    EXPECT_EQ(text_of(run(archive->read_entry("b\\")).value()), "backslash");
    EXPECT_EQ(text_of(run(archive->read_entry("")).value()), "nameless");
    for (char const* absent : {"config/", "skip.txt", "A.json"}) {
        SCOPED_TRACE(absent);
        auto read = run(archive->read_entry(absent));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().display(), std::string("Couldn't find file '") + absent + "' in zip");
    }
    EXPECT_EQ(declared_size(*archive, "a.json"), 6u);
    EXPECT_EQ(declared_size(*archive, "missing"), std::nullopt);
}

TEST_F(ZipReading, ReadEntryRefusesADeclaredSizePastTheLimitWithoutReading)
{
    auto path = write("l.zip", ZipBuilder()
                                   .add(EntryPlan{.name = "huge", .data = "x", .declared = INDEXED_ENTRY_LIMIT + 1})
                                   .add("ok", "fine"));
    auto archive = run(open(path));
    ASSERT_TRUE(archive);
    auto read = run(archive->read_entry("huge"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().is_kind(IoErrorKind::Other));
    EXPECT_EQ(read.error().display(), "'huge' declares 1073741825 bytes, over the 1073741824 byte limit");
    // A failed read leaves the archive usable.
    EXPECT_EQ(text_of(run(archive->read_entry("ok")).value()), "fine");
}

// Deflates `size` zero bytes without holding them: about 1 MB per GiB.
Bytes deflated_zeros(std::uint64_t size)
{
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> const zeros(1 << 20);
    Bytes out;
    std::vector<std::uint8_t> chunk(1 << 16);
    for (std::uint64_t left = size;;) {
        auto const n = static_cast<uInt>(std::min<std::uint64_t>(zeros.size(), left));
        left -= n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = n;
        int const flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (status == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return out;
}

TEST_F(ZipReading, ReadEntryReturnsExactlyTheLimitAndStopsOneBytePastIt)
{
    std::uint32_t const zeros_crc = [] {
        std::vector<std::uint8_t> const zeros(1 << 20);
        uLong crc = crc32(0, nullptr, 0);
        for (int i = 0; i < 1024; ++i)
            crc = crc32(crc, zeros.data(), static_cast<uInt>(zeros.size()));
        return static_cast<std::uint32_t>(crc);
    }();
    auto path = write("g.zip", ZipBuilder()
                                   .add(EntryPlan{.name = "exact", .method = 8, .crc = zeros_crc, .declared = INDEXED_ENTRY_LIMIT,
                                                  .compressed = deflated_zeros(INDEXED_ENTRY_LIMIT)})
                                   .add(EntryPlan{.name = "bomb", .method = 8, .declared = 100,
                                                  .compressed = deflated_zeros(INDEXED_ENTRY_LIMIT + 4096)}));
    auto archive = run(open(path));
    ASSERT_TRUE(archive);
    {
        auto exact = run(archive->read_entry("exact"));
        ASSERT_TRUE(exact) << exact.error().display();
        EXPECT_EQ(exact->size(), INDEXED_ENTRY_LIMIT);
    }
    auto bomb = run(archive->read_entry("bomb"));
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().display(), "'bomb' decompressed past the 1073741824 byte limit");
}

// ---- One entry from a stream -------------------------------------------------------

TEST_F(ZipReading, TryReadTakesTheFirstExactMatchFromEveryStreamKind)
{
    ZipBuilder const builder = ZipBuilder().add("dir/", "").add("x.txt", "first").add("x.txt", "second");
    auto const bytes = builder.build();
    auto const path = write("t.zip", builder);
    auto file_stream = ZipStream::open_file(path);
    ASSERT_TRUE(file_stream);
    std::vector<std::pair<char const*, ZipStream>> streams;
    streams.emplace_back("owned", ZipStream::from_bytes(bytes));
    streams.emplace_back("borrowed", ZipStream::from_borrowed(bytes));
    streams.emplace_back("file", std::move(*file_stream));
    for (auto& [kind, stream] : streams) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(text_of(run(try_read_zip_entry_bytes(std::move(stream), "x.txt")).value()), "first");
    }
    struct Case {
        char const* asked;
        bool found;
    };
    for (auto const& c : {Case{"dir/", true}, Case{"dir", false}, Case{"X.TXT", false}, Case{"/x.txt", false}}) {
        SCOPED_TRACE(c.asked);
        auto read = run(try_read_zip_entry_bytes(ZipStream::from_borrowed(bytes), c.asked));
        EXPECT_EQ(read.has_value(), c.found);
        if (!c.found) {
            EXPECT_EQ(read.error().display(), std::string("Couldn't find file '") + c.asked + "' in zip");
        }
    }
}

TEST_F(ZipReading, EntryLimitsHoldAtTheBoundaryAndFailOnePast)
{
    std::string const exact(ENTRY_BYTE_LIMIT, 'a');
    std::string const over(ENTRY_BYTE_LIMIT + 1, 'a');
    auto bytes = ZipBuilder().add("exact", exact, 8).add("over", over, 8).build();
    EXPECT_EQ(run(try_read_zip_entry_bytes(ZipStream::from_borrowed(bytes), "exact")).value().size(), ENTRY_BYTE_LIMIT);
    auto read = run(try_read_zip_entry_bytes(ZipStream::from_borrowed(bytes), "over"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().display(), "'over' is over the 67108864 byte limit");
}

} // namespace
} // namespace vellaio::archive
