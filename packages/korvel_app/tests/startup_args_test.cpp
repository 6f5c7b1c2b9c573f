#include <gtest/gtest.h>
#include <korvel_app/share_code.hpp>
#include <korvel_app/startup_args.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using korvel_app::StartupArgs;
using Strings = std::vector<std::string>;

StartupArgs parse(Strings arguments) {
    arguments.insert(arguments.begin(), "brindlecourt");
    return korvel_app::parse_startup_args(arguments);
}

TEST(StartupArgs, OptionsAndDeepLinksFillLaunchAndShareLastOccurrenceWinning) {
    struct Case {
        char const* name;
        Strings arguments;
        StartupArgs expected;
    };
    Case const cases[] = {
        // --launch
        {"launch value is trimmed", {"--launch=  Skyblock  "}, {"Skyblock", std::nullopt}},
        {"empty launch value is none", {"--launch=   "}, {}},
        {"launch as last argument is none", {"--launch"}, {}},
        {"launch consumes the next argument", {"--launch", " pvp "}, {"pvp", std::nullopt}},
        {"later launch wins", {"--launch=a", "--launch=b"}, {"b", std::nullopt}},
        {"later empty launch wins", {"--launch=a", "--launch="}, {}},
        {"option names are case-sensitive", {"--LAUNCH=a"}, {}},
        // --share
        {"share code is normalised", {"--share=abcd-efgh"}, {std::nullopt, "ABCDEFGH"}},
        {"share link of the korvel scheme",
         {"--share", "korvel://share/ABCD-EFGH"},
         {std::nullopt, "ABCDEFGH"}},
        {"later share that is no code wins", {"--share=ABCD-EFGH", "--share", "hello world"}, {}},
        {"share as last argument is none", {"--share=ABCD-EFGH", "--share"}, {}},
        // deep links
        {"launch link", {"brindlecourt://launch/My%20Pack"}, {"My Pack", std::nullopt}},
        {"launch link scheme and word ignore case", {"BrindleCourt://LAUNCH/x"}, {"x", std::nullopt}},
        {"launch link keeps inner slashes", {"brindlecourt://launch/a/b/"}, {"a/b", std::nullopt}},
        {"launch link without target", {"brindlecourt://launch/"}, {}},
        {"launch link without slash", {"brindlecourt://launch"}, {}},
        {"launch link of invalid utf-8", {"brindlecourt://launch/%FF"}, {}},
        {"share link", {"brindlecourt://share/abcd-efgh/"}, {std::nullopt, "ABCDEFGH"}},
        {"share link with user", {"brindlecourt://me@share/ABCD-EFGH"}, {}},
        {"share link with password", {"brindlecourt://me:pw@share/ABCD-EFGH"}, {}},
        {"share link with port", {"brindlecourt://share:80/ABCD-EFGH"}, {}},
        {"other arguments are ignored", {"--verbose", "hello"}, {}},
        {"launch and share are independent", {"--share=ABCD-EFGH", "--launch=x"}, {"x", "ABCDEFGH"}},
        {"invalid utf-8 argument is skipped", {"\xff", "--launch=y"}, {"y", std::nullopt}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.arguments), c.expected);
    }
}

TEST(ShareCode, BareCodesAreNormalisedAndOnlyKnownLinksAccepted) {
    struct Case {
        char const* name;
        char const* text;
        std::optional<std::string> expected;
    };
    Case const cases[] = {
        {"lower case with dash", "abcd-efgh", "ABCDEFGH"},
        {"space between halves", "ABCD EFGH", "ABCDEFGH"},
        {"surrounding white space", "   abcdefgh\n", "ABCDEFGH"},
        {"dashes everywhere", "A-B-C-D-E-F-G-H", "ABCDEFGH"},
        {"ideographic space", "ABCD\u3000EFGH", "ABCDEFGH"},
        {"I L O read as digits", "ILO0-1234", "11001234"},
        {"U is not in the alphabet", "ABCU-EFGH", std::nullopt},
        {"seven symbols", "ABCDEFG", std::nullopt},
        {"nine symbols", "ABCDEFGHJ", std::nullopt},
        {"empty", "", std::nullopt},
        {"accented letter", "ABCD-EFG\u00c9", std::nullopt},
        {"korvel link", "korvel://share/ABCD-EFGH", "ABCDEFGH"},
        {"korvel-dev link", "korvel-dev://share/abcd-efgh", "ABCDEFGH"},
        {"korvel link of another host", "korvel://open/ABCD-EFGH", std::nullopt},
        {"http link", "http://example.org/share/ABCD-EFGH", std::nullopt},
        {"our own scheme is not a share link here", "brindlecourt://share/ABCD-EFGH", std::nullopt},
        {"url-like bare text", "share/ABCD-EFGH", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korvel_app::share_code_from_text(c.text), c.expected);
    }
}

TEST(ShareCode, HttpsLinksCountOnlyOnConfiguredShareHosts) {
    EXPECT_EQ(korvel_app::share_code_from_text("https://share.example.org/s/ABCD-EFGH"), std::nullopt);
    korvel_app::set_share_link_hosts({"Share.Example.org"});
    EXPECT_EQ(korvel_app::share_code_from_text("https://share.example.org/s/ABCD-EFGH/"), "ABCDEFGH");
    EXPECT_EQ(korvel_app::share_code_from_text("https://share.example.org/share/"), std::nullopt);
    korvel_app::set_share_link_hosts({});
}

} // namespace
