#include "korvel_common/java_runtime.hpp"

#include <gtest/gtest.h>

namespace korvel_common::java {
namespace {

TEST(JavaVendor, ParsingTakesTheFirstMatchingRuleAndKeepsUnknownText)
{
    using Kind = JavaVendor::Kind;
    struct Case {
        char const* text;
        Kind kind;
        char const* display;
    };
    Case const cases[] = {
        {"Eclipse Adoptium", Kind::Adoptium, "Temurin"},
        {"Temurin", Kind::Adoptium, "Temurin"},
        {"BellSoft", Kind::Liberica, "Liberica"},
        {"Oracle OpenJDK", Kind::OpenJDK, "OpenJDK"},
        {"Oracle Corporation", Kind::Oracle, "Oracle"},
        {"Amazon.com Inc.", Kind::Corretto, "Corretto"},
        {"Azul Systems, Inc.", Kind::Zulu, "Zulu"},
        {"Microsoft", Kind::Microsoft, "Microsoft"},
        {"Mojang", Kind::Mojang, "Mojang"},
        {"Eclipse Foundation", Kind::Other, "Eclipse Foundation"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const vendor = JavaVendor::parse(c.text);
        EXPECT_EQ(vendor.kind(), c.kind);
        EXPECT_EQ(vendor.display(), c.display);
        // The stored display text reads back as the same vendor.
        EXPECT_EQ(JavaVendor::parse(vendor.display()), vendor);
    }
}

} // namespace
} // namespace korvel_common::java
