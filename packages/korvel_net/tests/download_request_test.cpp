#include "korvel_net/download/request.hpp"

#include "korvel_net/download/parts.hpp"
#include "korvel_net/download/verified.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel_net::download {
namespace {

TEST(BuildGetRequest, RangeHeaderNamesTheLastByteAndEveryRequestHasTheHourLimit)
{
    auto ranged = build_get_request("http://example.test/a.jar", ByteRange{4'194'304, 8'388'608});
    ASSERT_TRUE(ranged.has_value());
    EXPECT_EQ(ranged->method, "GET");
    EXPECT_EQ(ranged->headers.get("range"), "bytes=4194304-8388607");
    EXPECT_EQ(ranged->timeout, std::chrono::milliseconds(3'600'000));

    auto plain = build_get_request("http://example.test/a.jar");
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->headers.contains("range"));
    EXPECT_EQ(plain->timeout, std::chrono::milliseconds(3'600'000));
}

TEST(BuildGetRequest, AUrlThatDoesNotParseIsAUrlParseError)
{
    auto request = build_get_request("not a url");
    ASSERT_FALSE(request.has_value());
    ASSERT_TRUE(request.error().is<NetError::UrlParseError>());
    EXPECT_TRUE(request.error().display().starts_with("Invalid URL: ")) << request.error().display();
}

TEST(AcceptsByteRanges, OnlyTheSingleUnitBytesInAnyCase)
{
    struct Case {
        char const* name;
        char const* value;
        bool accepted;
    };
    Case const cases[] = {
        {"lower case", "bytes", true},
        {"capitals", "BYTES", true},
        {"two units", "bytes, none", false},
        {"none", "none", false},
        {"longer", "bytes ", false},
        {"missing", nullptr, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        http::HeaderMap headers;
        if (c.value != nullptr)
            headers.set("accept-ranges", c.value);
        EXPECT_EQ(accepts_byte_ranges(headers), c.accepted);
    }
}

TEST(RangeResponseMatches, A206WhoseContentRangeStartsAtTheAskedByteOfTheWholeLength)
{
    struct Case {
        char const* name;
        std::uint16_t status;
        char const* content_range;
        bool matches;
    };
    Case const cases[] = {
        {"exact", 206, "bytes 4194304-8388607/16777216", true},
        {"other last byte is accepted", 206, "bytes 4194304-5000000/16777216", true},
        {"status 200", 200, "bytes 4194304-8388607/16777216", false},
        {"other first byte", 206, "bytes 4194305-8388607/16777216", false},
        {"other total", 206, "bytes 4194304-8388607/16777217", false},
        {"unknown total", 206, "bytes 4194304-8388607/*", false},
        {"unit in capitals", 206, "Bytes 4194304-8388607/16777216", false},
        {"no dash", 206, "bytes 4194304/16777216", false},
        {"no slash", 206, "bytes 4194304-8388607", false},
        {"signed number", 206, "bytes +4194304-8388607/16777216", false},
        {"control character", 206, "bytes 4194304-8388607/16777216\x01", false},
        {"missing", 206, nullptr, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        http::HeaderMap headers;
        if (c.content_range != nullptr)
            headers.set("content-range", c.content_range);
        EXPECT_EQ(range_response_matches(c.status, headers, 4'194'304, 16'777'216), c.matches);
    }
}

TEST(StatusWithReason, CodeThenPhrase)
{
    EXPECT_EQ(status_with_reason(200), "200 OK");
    EXPECT_EQ(status_with_reason(416), "416 Range Not Satisfiable");
    EXPECT_EQ(status_with_reason(599), "599");
}

TEST(PlanParts, FourEqualPartsFromSixteenMebibytesElseOne)
{
    struct Case {
        char const* name;
        std::uint64_t total;
        std::vector<PlannedPart> plan;
    };
    Case const cases[] = {
        {"exactly 16 MiB", 16'777'216,
         {{0, 4'194'304}, {4'194'304, 8'388'608}, {8'388'608, 12'582'912}, {12'582'912, 16'777'216}}},
        {"one byte more", 16'777'217,
         {{0, 4'194'305}, {4'194'305, 8'388'610}, {8'388'610, 12'582'915}, {12'582'915, 16'777'217}}},
        {"one byte less", 16'777'215, {{0, 16'777'215}}},
        {"10 MiB", 10'485'760, {{0, 10'485'760}}},
        // parts that would start at or past the end are left out
        {"tiny four-part total cannot happen but plans safely", 0, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_parts(c.total), c.plan);
    }
}

TEST(SpeedWindow, UnderTheFloorReconnectsWhileReconnectsAreLeft)
{
    EXPECT_EQ(close_window(655'360, 0), WindowVerdict::Keep);
    EXPECT_EQ(close_window(655'359, 0), WindowVerdict::Reconnect);
    EXPECT_EQ(close_window(0, 2), WindowVerdict::Reconnect);
    EXPECT_EQ(close_window(0, 3), WindowVerdict::Keep);
}

TEST(BodyDeadline, AStreamKeptAboveTheFloorOverThePeriodGetsAnotherOne)
{
    // 600 s at 640 KiB per 10 s.
    EXPECT_TRUE(extends_body_deadline(39'321'600));
    EXPECT_FALSE(extends_body_deadline(39'321'599));
    EXPECT_FALSE(extends_body_deadline(0));
}

TEST(KibPerSec, BytesPerKibibyteSecondWithAMillisecondFloor)
{
    EXPECT_EQ(kib_per_sec(2048, 2.0), 1u);
    EXPECT_EQ(kib_per_sec(1024, 0.0), 1000u);
    EXPECT_EQ(kib_per_sec(0, 1.0), 0u);
    EXPECT_EQ(kib_per_sec(1024, std::nan("")), 0u);
    EXPECT_EQ(kib_per_sec(1024, -5.0), 1000u);
}

} // namespace
} // namespace korvel_net::download
