#include <korvel_db/content/content_error.hpp>

#include <korvel_common/io_error.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace korvel_db::testing {
namespace {

using content::ContentError;

TEST(ContentErrorText, WrappedErrorsKeepTheirOwnTextOrTheFixedPrefix)
{
    struct Case {
        char const* name;
        ContentError error;
        char const* display;
        char const* first_cause;
    };
    Case const cases[] = {
        {"sql", ContentError(SqlError::row_not_found()), "Database execution failed: no rows returned",
         "no rows returned"},
        {"file error", ContentError::file(korvel_common::IoError::from_os(13)), "Permission denied (os error 13)",
         nullptr},
        {"os error", ContentError(korvel_common::IoError::from_os(2)), "No such file or directory (os error 2)",
         nullptr},
        {"data folder", ContentError::paths(), "Could not resolve launcher data directory", nullptr},
        {"json", ContentError::json("bad"), "Unable to parse JSON: bad", nullptr},
        {"invalid data", ContentError::invalid_data("unknown content type 9"),
         "invalid content data: unknown content type 9", nullptr},
        {"cluster", ContentError::cluster_not_found(-3), "cluster -3 not found", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
        auto const* cause = c.error.cause();
        if (c.first_cause) {
            ASSERT_NE(cause, nullptr);
            EXPECT_EQ(cause->display(), c.first_cause);
        } else {
            EXPECT_EQ(cause, nullptr);
        }
    }
    EXPECT_EQ(fmt::format("{:?}", ContentError::invalid_data("x")), "InvalidData { reason: \"x\" }");
}

} // namespace
} // namespace korvel_db::testing
