#include "korvel_common/error.hpp"
#include "korvel_common/io_error.hpp"
#include "korvel_common/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvel_common {
namespace {

struct WrapperError final : Error {
    IoError inner;
    explicit WrapperError(IoError e) : inner(std::move(e)) {}
    WrapperError(WrapperError const&) = default;
    std::string display() const override { return "wrapper: " + inner.display(); }
    std::string debug() const override { return "Wrapper(" + inner.debug() + ")"; }
    Error const* cause() const override { return &inner; }
};

TEST(IoError, OsErrorShowsSystemMessageAndCode)
{
    auto const error = IoError::from_os(ENOENT);
    EXPECT_EQ(error.kind(), IoErrorKind::NotFound);
    EXPECT_EQ(error.display(), "No such file or directory (os error 2)");
    EXPECT_EQ(error.debug(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

TEST(IoError, MessageKindAndWrappedForms)
{
    struct Case {
        char const* name;
        IoError error;
        char const* display;
        char const* debug;
    };
    Case const cases[] = {
        {"fixed message", IoError::background_task_failed(), "background task failed",
         R"(Custom { kind: Other, error: "background task failed" })"},
        {"bare kind", IoError::of_kind(IoErrorKind::UnexpectedEof), "unexpected end of file", "Kind(UnexpectedEof)"},
        {"permission", IoError::from_os(EACCES), "Permission denied (os error 13)",
         R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(IoError, WrappedErrorIsNotListedTwiceInTheCauseChain)
{
    auto inner = std::make_shared<WrapperError>(IoError::from_os(ENOENT));
    auto const error = IoError::wrapping(IoErrorKind::Other, inner);
    EXPECT_EQ(error.display(), "wrapper: No such file or directory (os error 2)");
    // The chain goes on with what the wrapped error names as its cause.
    auto const chain = cause_chain(error);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1], "No such file or directory (os error 2)");
}

TEST(Formatting, BracesGiveDisplayAndQuestionMarkGivesDiagnostic)
{
    auto const error = IoError::of_kind(IoErrorKind::NotFound);
    EXPECT_EQ(fmt::format("{}", error), "entity not found");
    EXPECT_EQ(fmt::format("{:?}", error), "Kind(NotFound)");
}

TEST(DebugQuote, EscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(debug_quote("a\"b\\c\n\x01"), R"("a\"b\\c\n\u{1}")");
}

std::expected<int, IoError> parse_positive(int value)
{
    if (value <= 0)
        return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, "not positive"));
    return value;
}

std::expected<int, IoError> double_it(int value)
{
    auto const checked = TRY(parse_positive(value));
    TRY_ASSIGN(again, parse_positive(checked));
    return again * 2;
}

TEST(Propagation, TryPassesTheErrorUpAndTheValueOn)
{
    EXPECT_EQ(double_it(4).value(), 8);
    ASSERT_FALSE(double_it(-1).has_value());
    EXPECT_EQ(double_it(-1).error().display(), "not positive");
}

} // namespace
} // namespace korvel_common
