#include "vellaio/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace vellaio {
namespace {

TEST(VellaIOError, EveryVariantShowsItsText)
{
    struct Case {
        char const* name;
        VellaIOError error;
        char const* display;
    };
    Case const cases[] = {
        {"invalid absolute path", VellaIOError::invalid_absolute_path("rel/x"), "Invalid absolute path 'rel/x'"},
        {"not in zip", VellaIOError::file_not_found_in_zip("META-INF/a"), "Couldn't find file 'META-INF/a' in zip"},
        {"path io", VellaIOError::path_io(IoError::from_os(ENOENT), "rel/missing.txt"),
         "An error occurred whilst accessing path 'rel/missing.txt': No such file or directory (os error 2)"},
        {"bare io", VellaIOError(IoError::of_kind(IoErrorKind::UnexpectedEof)), "unexpected end of file"},
        {"json parse", VellaIOError::json_parse(JsonError("EOF while parsing"), "/d/settings.json"),
         "Failed to parse JSON for file '/d/settings.json': EOF while parsing"},
        {"json write", VellaIOError::json_write(JsonError("key must be a string"), "/d/a.json"),
         "Failed to convert to JSON for file '/d/a.json': key must be a string"},
        {"zip", VellaIOError(ZipError("invalid zip archive")), "invalid zip archive"},
        {"temp", VellaIOError(TempFolderError::io(IoError::from_os(EACCES))),
         "Temporary file error: Permission denied (os error 13)"},
        {"temp invalid dir", VellaIOError(TempFolderError::invalid_directory()),
         "Temporary file error: An invalid directory was specified"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.display);
    }
}

TEST(VellaIOError, UndecodablePathBytesShowAsReplacementCharacter)
{
    auto const error = VellaIOError::path_io(IoError::from_os(ENOENT), "a/\xFF.txt");
    EXPECT_EQ(error.display(), "An error occurred whilst accessing path 'a/\xEF\xBF\xBD.txt': No such file or directory (os error 2)");
}

TEST(VellaIOError, CauseChainsFollowTheVariants)
{
    auto const path_error = VellaIOError::path_io(IoError::from_os(ENOENT), "x");
    auto chain = korvel_common::cause_chain(path_error);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1], "No such file or directory (os error 2)");

    // IOError's text is the I/O error's own, so the I/O error is not listed again.
    EXPECT_EQ(korvel_common::cause_chain(VellaIOError(IoError::from_os(ENOENT))).size(), 1u);
    EXPECT_EQ(korvel_common::cause_chain(VellaIOError(ZipError("bad"))).size(), 1u);

    auto temp = korvel_common::cause_chain(VellaIOError(TempFolderError::io(IoError::from_os(EACCES))));
    ASSERT_EQ(temp.size(), 2u);
    EXPECT_EQ(temp[1], "Permission denied (os error 13)");
}

TEST(VellaIOError, DiagnosticFormShowsStructure)
{
    auto const error = VellaIOError::path_io(IoError::from_os(ENOENT), "a\"b");
    EXPECT_EQ(error.debug(), R"(PathIOError { source: Os { code: 2, kind: NotFound, message: "No such file or directory" }, path: "a\"b" })");
    EXPECT_EQ(VellaIOError(IoError::of_kind(IoErrorKind::Other)).debug(), "IOError(Kind(Other))");
    EXPECT_EQ(VellaIOError::json_parse(JsonError("bad"), "/x").debug(),
              R"(JsonFileParseError { source: Error("bad"), file: "/x" })");
}

} // namespace
} // namespace vellaio
