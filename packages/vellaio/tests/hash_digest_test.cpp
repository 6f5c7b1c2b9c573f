#include "vellaio/hash/digest.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace vellaio::hash {
namespace {

class FileDigest : public korvel_testing::RuntimeTest {
protected:
    Path write(std::string const& name, std::string const& content)
    {
        auto const path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    korvel_testing::TempDir dir;
};

// Known vectors (FIPS 180-4 examples and the empty input).
constexpr char EMPTY_SHA1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr char EMPTY_SHA512[] = "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                                "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";
constexpr char ABC_SHA1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr char ABC_SHA512[] = "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

TEST(HexText, TwoLowerCaseDigitsPerByteWithLeadingZero)
{
    std::uint8_t const bytes[] = {0x00, 0x0f, 0xff, 0xa5};
    EXPECT_EQ(to_hex(bytes), "000fffa5");
    EXPECT_EQ(to_hex({}), "");
}

TEST(BufferDigest, Sha1OfKnownVectors)
{
    EXPECT_EQ(sha1_hex(std::string_view("")), EMPTY_SHA1);
    EXPECT_EQ(sha1_hex(std::string_view("abc")), ABC_SHA1);
}

TEST(ReadBuffer, LengthIsTheSizeClampedToOneAnd256KiB)
{
    EXPECT_EQ(read_buffer_length(0), 1u);
    EXPECT_EQ(read_buffer_length(1), 1u);
    EXPECT_EQ(read_buffer_length(10), 10u);
    EXPECT_EQ(read_buffer_length(262'144), 262'144u);
    EXPECT_EQ(read_buffer_length(262'145), 262'144u);
    EXPECT_EQ(read_buffer_length(std::nullopt), 262'144u);
}

TEST_F(FileDigest, KnownVectorsThroughEveryOperation)
{
    struct Case {
        char const* name;
        std::string content;
        char const* sha1;
        char const* sha512;
    };
    Case const cases[] = {{"empty", "", EMPTY_SHA1, EMPTY_SHA512}, {"abc", "abc", ABC_SHA1, ABC_SHA512}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = write(c.name, c.content);
        EXPECT_EQ(run(sha1_file(path)).value(), c.sha1);
        EXPECT_EQ(run(sha512_file(path)).value(), c.sha512);
        EXPECT_EQ(sha1_file_blocking(path).value(), c.sha1);
        auto pair = run(sha1_sha512_file(path));
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, c.sha1);
        EXPECT_EQ(pair->second, c.sha512);
    }
}

TEST_F(FileDigest, FilesAroundTheBufferSizeMatchTheDigestOfTheBytesInOnePiece)
{
    for (std::size_t size : {std::size_t{262'143}, std::size_t{262'144}, std::size_t{262'145}, std::size_t{1'000'003}}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 131) ^ (i >> 9));
        auto const path = write("f" + std::to_string(size), content);
        EXPECT_EQ(run(sha1_file(path)).value(), sha1_hex(std::string_view(content)));
        auto pair = run(sha1_sha512_file(path)).value();
        EXPECT_EQ(pair.first, sha1_hex(std::string_view(content)));
        EXPECT_EQ(pair.second, run(sha512_file(path)).value());
    }
}

TEST_F(FileDigest, MissingFileNamesTheRelativePathExactlyAsGiven)
{
    auto result = run(sha1_file("no/such/file.jar"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::NotFound));
    EXPECT_EQ(result.error().display(),
              "An error occurred whilst accessing path 'no/such/file.jar': No such file or directory (os error 2)");
}

TEST_F(FileDigest, FolderFailsNamingThePath)
{
    for (auto* op : {+[](Path p) { return sha1_file(std::move(p)); }, +[](Path p) { return sha512_file(std::move(p)); }}) {
        auto result = run(op(dir.path()));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().as<VellaIOError::PathIOError>(), nullptr);
        EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" + dir.path().string() +
                                                "': Is a directory (os error 21)");
    }
}

TEST(FileDigestPool, StoppedPoolGivesBackgroundTaskFailed)
{
    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.worker_threads = 1, .max_blocking_threads = 1});
    runtime.blocking_pool().stop();
    auto result = runtime.block_on(sha1_file("anything"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<VellaIOError::IOError>(), nullptr);
    EXPECT_EQ(result.error().display(), "background task failed");
}

} // namespace
} // namespace vellaio::hash
