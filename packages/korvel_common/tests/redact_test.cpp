#include "korvel_common/redact.hpp"

#include <gtest/gtest.h>

namespace korvel_common {
namespace {

TEST(Redaction, UrlsLoseUserInformationAndQueryValues) {
    struct Case {
        char const* url;
        char const* expected;
    };
    Case const cases[] = {
        {"https://user:pw@host/p?token=abc&flag#frag", "https://REDACTED@host/p?token=REDACTED&flag#frag"},
        {"https://host/path", "https://host/path"},
        {"https://host/?a=1&b=2", "https://host/?a=REDACTED&b=REDACTED"},
        {"mailto:a@b?subject=hi", "mailto:a@b?subject=REDACTED"},
        {"no url here", "no url here"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(redact_url(c.url), c.expected);
    }
    EXPECT_EQ(redact_header_value("X-Api-Key", "k"), "REDACTED");
    EXPECT_EQ(redact_header_value("Accept", "text/html"), "text/html");
}

} // namespace
} // namespace korvel_common
