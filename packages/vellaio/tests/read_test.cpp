#include "vellaio/file/read.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

namespace vellaio::file {
namespace {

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

TEST_F(Read, MissingFileNamesThePathExactlyAsGiven)
{
    auto result = run(read("no/such/file.txt"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "An error occurred whilst accessing path 'no/such/file.txt': No such file or directory (os error 2)");
}

TEST_F(Read, InvalidUtf8IsInvalidData)
{
    korvel_testing::write_text(dir / "b.txt", "ok\xFF");
    auto result = run(read_to_string(dir / "b.txt"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is_kind(IoErrorKind::InvalidData));
    EXPECT_EQ(result.error().display(), "An error occurred whilst accessing path '" + (dir / "b.txt").string() +
                                            "': stream did not contain valid UTF-8");
}

} // namespace
} // namespace vellaio::file
