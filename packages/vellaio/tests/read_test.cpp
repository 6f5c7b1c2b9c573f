#include "vellaio/file/read.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace vellaio::file {
namespace {

void write_bytes(Path const& path, Bytes const& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One complete gzip member of `data`, made by zlib itself.
Bytes gzip(std::string_view data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, data.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes concat(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Read : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(Read, WholeFileAsBytesAndText)
{
    korvel_testing::write_text(dir / "a.txt", "\xEF\xBB\xBFhello");
    auto bytes = run(read(dir / "a.txt"));
    ASSERT_TRUE(bytes) << bytes.error().display();
    EXPECT_EQ(bytes->size(), 8u);
    auto text = run(read_to_string(dir / "a.txt"));
    ASSERT_TRUE(text);
    // The byte-order mark is kept as U+FEFF.
    EXPECT_EQ(*text, "\xEF\xBB\xBFhello");
}

TEST_F(Read, EmptyFileIsNoBytesNoTextAndATruncatedGzip)
{
    korvel_testing::write_text(dir / "empty", "");
    auto bytes = run(read(dir / "empty"));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    auto text = run(read_to_string(dir / "empty"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "");
    auto gz = run(read_gz(dir / "empty"));
    ASSERT_FALSE(gz);
    EXPECT_TRUE(gz.error().is_kind(IoErrorKind::UnexpectedEof));
    EXPECT_EQ(gz.error().display(), "unexpected end of file");
}

TEST_F(Read, MissingFileNamesThePathExactlyAsGiven)
{
    auto result = run(read("no/such/file.txt"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "An error occurred whilst accessing path 'no/such/file.txt': No such file or directory (os error 2)");
}

TEST_F(Read, GzipFailuresNameNoPath)
{
    auto result = run(read_gz(dir / "missing.gz"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(result.error().display(), "No such file or directory (os error 2)");
}

TEST_F(Read, UndecodablePathBytesShowAsReplacementCharacters)
{
    auto result = run(read(dir / "bad\xFFname"));
    ASSERT_FALSE(result);
    auto const display = result.error().display();
    EXPECT_NE(display.find("bad\xEF\xBF\xBDname"), std::string::npos) << display;
}

TEST_F(Read, AFolderIsNotReadable)
{
    auto result = run(read(dir.path()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" + dir.path().string() +
                                            "': Is a directory (os error 21)");
}

TEST_F(Read, InvalidUtf8IsInvalidData)
{
    korvel_testing::write_text(dir / "b.txt", "ok\xFF");
    auto result = run(read_to_string(dir / "b.txt"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::InvalidData));
    EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" + (dir / "b.txt").string() +
                                            "': stream did not contain valid UTF-8");
    // The same bytes read as bytes are fine.
    EXPECT_TRUE(run(read(dir / "b.txt")));
}

TEST_F(Read, TextMustBeWellFormedUtf8)
{
    struct Case {
        char const* name;
        std::string_view bytes;
        bool valid;
    };
    Case const cases[] = {
        {"ascii", "plain", true},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate half", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short at the end", "ok\xE2\x82", false},
        {"lone continuation byte", "\x80", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::write_text(dir / "t.txt", c.bytes);
        auto result = run(read_to_string(dir / "t.txt"));
        EXPECT_EQ(result.has_value(), c.valid);
        if (result) {
            EXPECT_EQ(*result, c.bytes);
        }
    }
}

TEST_F(Read, BoundedReadRefusesFilesOverTheLimit)
{
    korvel_testing::write_text(dir / "ten", "0123456789");
    auto fits = run(read(dir / "ten", 10));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 10u);
    auto over = run(read(dir / "ten", 9));
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_kind(IoErrorKind::InvalidData));
    EXPECT_EQ(over.error().display(), "An error occurred whilst accessing path '" + (dir / "ten").string() +
                                          "': file is larger than the limit of 9 bytes");
}

TEST_F(Read, GzipOfARealGameLogRoundTrips)
{
    auto const log = korvel_testing::read_text(Path(KORVEL_FIXTURES_DIR) / "game-output/susuwatarin-forge1.8.9/logs/latest.log");
    ASSERT_FALSE(log.empty());
    write_bytes(dir / "latest.log.gz", gzip(log));
    auto result = run(read_gz(dir / "latest.log.gz"));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(std::string(result->begin(), result->end()), log);
}

TEST_F(Read, GzipDecodesTheFirstMemberOnly)
{
    auto const member = gzip("first member");
    struct Case {
        char const* name;
        Bytes file;
    };
    Case const cases[] = {
        {"two members", concat(member, gzip("second member"))},
        {"junk after the member", concat(member, to_bytes("\x01\x02junk"))},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "f.gz", c.file);
        auto result = run(read_gz(dir / "f.gz"));
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(std::string(result->begin(), result->end()), "first member");
    }
}

TEST_F(Read, GzipSkipsTheOptionalHeaderFields)
{
    // A member whose flags announce an extra field, a file name, a comment and a header CRC.
    auto const plain = gzip("payload");
    Bytes file = {0x1F, 0x8B, 0x08, 0x1E, 0, 0, 0, 0, 0, 3};
    auto const extras = to_bytes(std::string_view("\x03\x00" "abc" "name.txt\0" "a comment\0" "\xAA\xBB", 26));
    file.insert(file.end(), extras.begin(), extras.end());
    file.insert(file.end(), plain.begin() + 10, plain.end());
    write_bytes(dir / "f.gz", file);
    auto result = run(read_gz(dir / "f.gz"));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(std::string(result->begin(), result->end()), "payload");
}

TEST_F(Read, GzipFailuresCarryTheirKindAndText)
{
    auto const good = gzip("some text that is long enough to matter");
    auto with_byte = [&](std::size_t from_end, std::uint8_t xor_mask) {
        Bytes copy = good;
        copy[copy.size() - from_end] ^= xor_mask;
        return copy;
    };
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes corrupt = good;
    corrupt[10] = 0xFF; // a reserved block type
    struct Case {
        char const* name;
        Bytes file;
        IoErrorKind kind;
        std::string display;
    };
    Case const cases[] = {
        {"plain text", to_bytes("hello, not gzip"), IoErrorKind::InvalidData, "Invalid gzip header"},
        {"wrong second byte", to_bytes("\x1F\x8C"), IoErrorKind::InvalidData, "Invalid gzip header"},
        {"one matching byte then nothing", to_bytes("\x1F"), IoErrorKind::UnexpectedEof, "unexpected end of file"},
        {"last byte cut off", truncated, IoErrorKind::UnexpectedEof, "unexpected end of file"},
        {"trailer CRC changed", with_byte(8, 0x01), IoErrorKind::InvalidData, "CRC computed does not match"},
        {"trailer size changed", with_byte(4, 0x01), IoErrorKind::InvalidData, "amount of bytes read does not match"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / "f.gz", c.file);
        auto result = run(read_gz(dir / "f.gz"));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().as<VellaIOError::IOError>(), nullptr);
        EXPECT_TRUE(result.error().is_kind(c.kind));
        EXPECT_EQ(result.error().display(), c.display);
    }
    write_bytes(dir / "f.gz", corrupt);
    auto result = run(read_gz(dir / "f.gz"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::Other));
    EXPECT_TRUE(result.error().display().starts_with("deflate decompression error")) << result.error().display();
}

TEST_F(Read, GzipThatInflatesPastTheLimitFails)
{
    std::string const zeros(1 << 20, '\0');
    write_bytes(dir / "bomb.gz", gzip(zeros));
    auto exact = run(read_gz(dir / "bomb.gz", zeros.size()));
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_EQ(exact->size(), zeros.size());
    auto over = run(read_gz(dir / "bomb.gz", zeros.size() - 1));
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_kind(IoErrorKind::InvalidData));
    EXPECT_EQ(over.error().display(), "gzip data inflates past the limit of 1048575 bytes");
}

} // namespace
} // namespace vellaio::file
