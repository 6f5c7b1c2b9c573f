#include <cstdlib>
#include <gtest/gtest.h>
#include <korvel_app/platform/open.hpp>
#include <korvel_app/protocol/url_scheme.hpp>
#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (briefly, polling) for a file that a detached opener thread writes.
std::optional<std::string> wait_for_file(std::filesystem::path const& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path))
            return korvel_testing::read_text(path);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

struct OpenTest : ::testing::Test {
    OpenTest() {
        // A stand-in opener that records its arguments, one per line.
        opener = temp / "opener";
        korvel_testing::write_text(
            opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                    "mv \"$0.args.tmp\" \"$0.args\"\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        korvel_app::platform::set_opener_program(opener.string());
    }
    ~OpenTest() override { korvel_app::platform::set_opener_program({}); }

    korvel_testing::TempDir temp;
    std::filesystem::path opener;
};

TEST(OpenUrl, OnlyHttpHttpsAndMailtoSchemesAreAllowed) {
    struct Case {
        char const* url;
        bool allowed;
    };
    Case const cases[] = {
        {"https://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"http://x", true},
        {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},
        {"ftp://x", false},
        {"javascript:alert(1)", false},
        {"https", true},
        {"example.org", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(korvel_app::platform::is_allowed_link(c.url), c.allowed);
    }
}

TEST_F(OpenTest, AnAllowedLinkReachesTheOpenerAsOneArgumentWithoutAShell) {
    std::string const url = "https://example.org/a b;$(touch pwned)'\"`x`";
    korvel_app::platform::open_url(url);
    EXPECT_EQ(wait_for_file(opener.string() + ".args"), url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenTest, ADisallowedLinkIsRefusedWithAWarningAndNothingOpens) {
    korvel_testing::LogCapture capture("warn");
    korvel_app::platform::open_url("file:///etc/passwd");
    EXPECT_TRUE(capture.contains(
        "korvel_app::platform: refused to open url with a disallowed scheme: file:///etc/passwd"));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(std::filesystem::exists(opener.string() + ".args"));
}

TEST_F(OpenTest, AFailingOpenerIsLoggedWithTheTargetAndNoQueryValues) {
    korvel_testing::LogCapture capture("warn");
    korvel_app::platform::set_opener_program((temp / "missing-opener").string());
    korvel_app::platform::open_external("https://example.org/p?token=secret");
    bool logged = false;
    for (int i = 0; i < 500 && !logged; ++i) {
        logged = capture.contains(
            "korvel_app::platform: failed to open https://example.org/p?token=REDACTED: No such "
            "file or directory (os error 2)");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(logged);
    for (auto const& line : capture.lines())
        EXPECT_EQ(line.find("secret"), std::string::npos);
}

struct UrlSchemeTest : ::testing::Test {
    UrlSchemeTest() {
        ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
    }
    std::filesystem::path desktop_file() const {
        return temp / "data/applications/net.ostravale.Brindlecourt.desktop";
    }

    korvel_testing::TempDir temp;
};

TEST_F(UrlSchemeTest, TheDesktopEntryQuotesTheExecutableAndIsRewrittenOnlyWhenItChanges) {
    korvel_testing::write_text(
        temp / "config/mimeapps.list",
        "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nx=y.desktop\n");
    korvel_testing::LogCapture capture("info");
    std::filesystem::path const exe = "/opt/My Games/100% \"real\" $HOME\\brindlecourt";
    ASSERT_TRUE(korvel_app::protocol::register_url_scheme(exe).has_value());
    auto const entry = korvel_testing::read_text(desktop_file());
    EXPECT_NE(entry.find("Exec=\"/opt/My Games/100%% \\\\\"real\\\\\" \\\\$HOME\\\\\\\\brindlecourt\" %u\n"),
              std::string::npos);
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/brindlecourt;\n"), std::string::npos);
    EXPECT_EQ(korvel_testing::read_text(temp / "config/mimeapps.list"),
              "[Default Applications]\ntext/html=firefox.desktop\n"
              "x-scheme-handler/brindlecourt=net.ostravale.Brindlecourt.desktop\n\n[Added "
              "Associations]\nx=y.desktop\n");
    EXPECT_TRUE(
        capture.contains("korvel_app::protocol::linux: registered the url scheme scheme=brindlecourt"));

    struct stat before {};
    ::stat(desktop_file().c_str(), &before);
    korvel_testing::LogCapture second("info");
    ASSERT_TRUE(korvel_app::protocol::register_url_scheme(exe).has_value());
    struct stat after {};
    ::stat(desktop_file().c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(second.contains("registered the url scheme"));

    ASSERT_TRUE(korvel_app::protocol::register_url_scheme("/usr/bin/brindlecourt").has_value());
    EXPECT_NE(korvel_testing::read_text(desktop_file()).find("Exec=\"/usr/bin/brindlecourt\" %u\n"),
              std::string::npos);
}

TEST_F(UrlSchemeTest, AFailedStepIsNamedInTheError) {
    korvel_testing::write_text(temp / "data/applications", "a file where the folder should be");
    auto const registered = korvel_app::protocol::register_url_scheme("/usr/bin/brindlecourt");
    ASSERT_FALSE(registered.has_value());
    EXPECT_EQ(registered.error().display(),
              "writing the desktop entry failed: Not a directory (os error 20)");
}

} // namespace
