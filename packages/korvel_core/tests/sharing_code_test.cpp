#include "korvel_core/sharing/share_code.hpp"

#include "korvel_core/sharing/error.hpp"
#include "korvel_core/sharing/limits.hpp"
#include "korvel_core/sharing/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace korvel_core::sharing;

ShareLinks const LINKS = ShareLinks::for_base("https://ostravale.invalid/share/");

struct InputCase {
    char const* name;
    std::string input;
    // The stored code read from the input, or none when it is refused.
    std::optional<std::string> code;
};

TEST(ShareCodeInput, AcceptsLooseCodesAndShareLinksAndRefusesEverythingElse)
{
    InputCase const cases[] = {
        // bare codes, loosely written
        {"lower case with dash", "abcd-efgh", "ABCDEFGH"},
        {"space between halves", "ABCD EFGH", "ABCDEFGH"},
        {"surrounding white space", "   abcdefgh\n", "ABCDEFGH"},
        {"dash after every symbol", "A-B-C-D-E-F-G-H", "ABCDEFGH"},
        {"ideographic space", "ABCD\u3000EFGH", "ABCDEFGH"},
        {"look-alike letters", "ILO0-1234", "11001234"},
        {"display form with spaces around", "  ABCD-EFGH  ", "ABCDEFGH"},
        // links
        {"share link", "https://ostravale.invalid/share/ABCDEFGH", "ABCDEFGH"},
        {"share link with trailing slash", "https://ostravale.invalid/share/ABCDEFGH/", "ABCDEFGH"},
        {"www host", "https://www.ostravale.invalid/share/abcd-efgh", "ABCDEFGH"},
        {"share web host, any path", "https://share.ostravale.invalid/s/x/ABCDEFGH", "ABCDEFGH"},
        {"scheme and host in upper case", "HTTPS://OSTRAVALE.INVALID/share/ABCDEFGH", "ABCDEFGH"},
        {"query and fragment ignored", "https://ostravale.invalid/share/ABCDEFGH?from=chat#top", "ABCDEFGH"},
        {"launcher scheme", "korvel://share/ABCD-EFGH", "ABCDEFGH"},
        {"development scheme", "korvel-dev://share/abcd-efgh", "ABCDEFGH"},
        // refused
        {"U is not in the alphabet", "ABCU-EFGH", std::nullopt},
        {"seven symbols", "ABCDEFG", std::nullopt},
        {"nine symbols", "ABCDEFGHJ", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", " \t ", std::nullopt},
        {"accented letter", "ABCD\u00C9FGH", std::nullopt},
        {"underscore", "ABCD_EFGH", std::nullopt},
        {"launcher scheme, other host", "korvel://open/ABCD-EFGH", std::nullopt},
        {"plain http to a share host", "http://ostravale.invalid/share/ABCDEFGH", std::nullopt},
        {"https to another host", "https://example.invalid/share/ABCDEFGH", std::nullopt},
        {"the link base itself", "https://ostravale.invalid/share/", std::nullopt},
        {"link without path", "https://ostravale.invalid", std::nullopt},
        {"link without host", "korvel:///ABCDEFGH", std::nullopt},
        {"URL-like text without scheme", "share/ABCD-EFGH", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto code = ShareCode::from_input(c.input, LINKS);
        ASSERT_EQ(code.has_value(), c.code.has_value());
        if (code) {
            EXPECT_EQ(code->stored(), *c.code);
        }
        EXPECT_EQ(parse_share_input(c.input, LINKS), code);
    }
}

TEST(ShareCodeForms, DisplaysWithDashAndBuildsLinksThatReadBack)
{
    auto code = ShareCode::parse("abcdefgh");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->display(), "ABCD-EFGH");
    EXPECT_EQ(code->link(LINKS), "https://ostravale.invalid/share/ABCDEFGH");
    EXPECT_EQ(ShareCode::from_input(code->link()), code);
}

struct LimitCase {
    char const* name;
    std::uint64_t size;
    std::uint32_t format;
    // Display text of the refusal; empty when the meta passes.
    std::string refusal;
};

TEST(ShareLimits, SizeUpToFiftyMebibytesAndFormatUpToOnePass)
{
    LimitCase const cases[] = {
        {"exactly the limit", 52'428'800, 1, ""},
        {"format zero", 10, 0, ""},
        {"one byte over", 52'428'801, 1, "This instance is 52428801 bytes, over the 52428800 byte limit for sharing."},
        {"newer format",
         10,
         2,
         "The shared instance is damaged: it was shared from a newer Korvel (format 2). Update Korvel to import it."},
        {"too large wins over newer format",
         52'428'801,
         7,
         "This instance is 52428801 bytes, over the 52428800 byte limit for sharing."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ShareMeta meta;
        meta.size = c.size;
        meta.format = c.format;
        auto checked = check_share_limits(meta);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked.has_value());
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().display(), c.refusal);
        }
    }
    ShareMeta over;
    over.size = 52'428'801;
    auto const refused = check_share_limits(over);
    ASSERT_FALSE(refused);
    auto const* too_large = refused.error().as<SharingError::TooLarge>();
    ASSERT_NE(too_large, nullptr);
    EXPECT_EQ(too_large->limit, MAX_SHARE_SIZE);
}

TEST(SharingErrorText, FillsCodesCountsAndListsIntoTheUserText)
{
    EXPECT_EQ(SharingError(SharingError::NotFound{"ABCDEFGH"}).display(),
              "No instance is shared under ABCD-EFGH. Check the code and try again.");
    EXPECT_EQ(SharingError(SharingError::Busy{30}).display(), "The server is busy. Try again in 30 seconds.");
    EXPECT_EQ(SharingError(SharingError::Incomplete{{"a.jar", "b.zip"}}).display(),
              "Some files couldn't be downloaded: a.jar, b.zip. They'll be tried again next time.");
    EXPECT_EQ(to_core_error(SharingError::InvalidCode{}).display(),
              "That isn't a share code or link. Codes look like ABCD-EFGH.");
}

TEST(RemoteRecordReading, DefaultsOptionalFieldsAndRefusesBadCodesAndRepeatedKeys)
{
    constexpr auto meta = R"({"format":1,"name":"Pack","mc_version":"1.8.9","mc_loader":"Forge","kind":"modded",)"
                          R"("size":12,"sha512":"AB"})";
    auto record = read_remote_record(fmt::format(R"({{"id":"abcd-efgh","meta":{}}})", meta));
    ASSERT_TRUE(record) << record.error().display();
    EXPECT_EQ(record->id->stored(), "ABCDEFGH");
    EXPECT_EQ(record->revision, 0u);
    EXPECT_EQ(record->role, ShareRole::Viewer);
    EXPECT_FALSE(record->deleted);
    EXPECT_FALSE(record->download_url);
    EXPECT_EQ(record->meta.mc_loader, korvel_common::GameLoader::Forge);

    struct Refused {
        char const* name;
        std::string text;
        std::string message;
    };
    Refused const refused[] = {
        {"code of seven symbols", fmt::format(R"({{"id":"ABCDEFG","meta":{}}})", meta), "not a share code"},
        {"missing meta", R"({"id":"ABCDEFGH"})", "missing field `meta`"},
        {"missing id and meta", R"({"revision":1})", "missing field `id`"},
        {"revision twice", fmt::format(R"({{"id":"ABCDEFGH","revision":1,"revision":2,"meta":{}}})", meta),
         "duplicate field `revision`"},
    };
    for (auto const& r : refused) {
        SCOPED_TRACE(r.name);
        auto read = read_remote_record(r.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().display(), r.message);
    }
    EXPECT_FALSE(read_share_meta(R"({"format":1,"name":"P","mc_version":"1.8.9","mc_loader":"forge","kind":"modded",)"
                                 R"("size":1,"sha512":""})"));
}

} // namespace
