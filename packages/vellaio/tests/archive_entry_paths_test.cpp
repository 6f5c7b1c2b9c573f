#include "vellaio/file/sanitize_path.hpp"

#include "vellaio/archive/entry_names.hpp"

#include <gtest/gtest.h>

namespace vellaio::file {
namespace {

TEST(SanitizePath, EntryNamesNeverLeaveTheFolderTheyAreJoinedTo)
{
    struct Case {
        char const* name;
        std::string input;
        std::string expected;
    };
    Case const cases[] = {
        // Traversal, roots and drives are dropped, not applied.
        {"parent steps", "../../evil.dll", "evil.dll"},
        {"inner parent step", "x/../y", "x/y"},
        {"absolute", "/etc/passwd", "etc/passwd"},
        {"drive", "C:\\Windows\\x.dll", "C/Windows/x.dll"},
        {"only dots", "..", ""},
        {"three dots", "...", ""},
        {"empty", "", ""},
        // Separators.
        {"trailing slash", "dir/", "dir/"},
        {"doubled slash", "a//b", "a/b"},
        // Device names, exact only.
        {"device with extension", "docs/CON.txt", "docs/"},
        {"device alone", "aux", ""},
        {"numbered device", "lpt1.log", ""},
        {"device-like word", "docs/console.txt", "docs/console.txt"},
        // Forbidden and control characters, trailing dots and spaces.
        {"trailing dot and space", "name. .", "name"},
        {"trailing space", "name ", "name"},
        {"wildcards", "a?b*c", "abc"},
        {"tab and newline", "a\tb\nc", "abc"},
        {"C1 control", "a\xC2\x85" "b", "ab"},
        {"quotes and pipes", "a\"b|c<d>e", "abcde"},
        {"invalid UTF-8 kept as U+FFFD", "caf\xFF.txt", "caf\xEF\xBF\xBD.txt"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_path(std::string_view(c.input)).native(), c.expected);
    }
}

TEST(SanitizePath, LongPiecesAreCutAt255BytesOnACharacterBoundary)
{
    EXPECT_EQ(sanitize_path(std::string_view(std::string(300, 'a'))).native(), std::string(255, 'a'));
    // 254 ASCII letters and a two-byte character: the 255th byte falls inside it.
    std::string piece(260, 'a');
    piece[254] = '\xC3';
    piece[255] = '\xA9';
    EXPECT_EQ(sanitize_path(std::string_view(piece)).native(), std::string(254, 'a'));
}

} // namespace
} // namespace vellaio::file

namespace vellaio::archive {
namespace {

TEST(ArchiveStem, DropsArchiveExtensions)
{
    struct Case {
        char const* input;
        char const* expected;
    };
    for (auto const& c : {Case{"OpenJDK-jre_x64.zip", "OpenJDK-jre_x64"}, Case{"jdk-21.tar.gz", "jdk-21"},
                          Case{"a.tar.tar.gz", "a.tar"}, Case{"runtime", "runtime"}, Case{"a.tar", "a"}, Case{"", ""},
                          Case{"downloads/jre.tar.gz", "jre"}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(archive_stem(c.input), c.expected);
    }
}

TEST(NestedJarEntry, OnlyJarsUnderTheTwoFoldersCaseSensitively)
{
    struct Case {
        char const* name;
        bool nested;
    };
    for (auto const& c : {Case{"META-INF/jars/lib.jar", true}, Case{"META-INF/jarjar/lib.jar", true},
                          Case{"META-INF/JARS/lib.jar", false}, Case{"META-INF/jars/lib.txt", false},
                          Case{"lib.jar", false}, Case{"META-INF/jars/", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_nested_jar_entry(c.name), c.nested);
    }
}

} // namespace
} // namespace vellaio::archive
