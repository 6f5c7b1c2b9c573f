#include "quorvane/api/minecraft/library.hpp"

#include <gtest/gtest.h>

using namespace quorvane::api::minecraft;

namespace {

std::string reencode(std::string_view text)
{
    auto library = decode_library(text);
    EXPECT_TRUE(library) << library.error().to_string();
    return library ? quorvane::json::dump(to_json(*library)) : "";
}

} // namespace

TEST(LibraryRecords, WrittenFormsFollowTheWritingRules)
{
    struct Case {
        char const* name;
        char const* input;
        char const* written;
    };
    Case const cases[] = {
        {"name only gets both flags", R"({"name":"a:b:1"})", R"({"name":"a:b:1","include_in_classpath":true,"downloadable":true})"},
        {"null url and rules read as absent", R"({"name":"a:b:1","url":null,"rules":null})",
         R"({"name":"a:b:1","include_in_classpath":true,"downloadable":true})"},
        {"download without path", R"({"name":"a:b:1","downloads":{"artifact":{"sha1":"s","size":1,"url":"u"}}})",
         R"({"downloads":{"artifact":{"sha1":"s","size":1,"url":"u"}},"name":"a:b:1","include_in_classpath":true,"downloadable":true})"},
        {"empty records stay objects", R"({"name":"a:b:1","downloads":{},"extract":{},"rules":[{"action":"allow","os":{}}]})",
         R"({"downloads":{},"extract":{},"name":"a:b:1","rules":[{"action":"allow","os":{}}],"include_in_classpath":true,"downloadable":true})"},
        {"realms flag always written", R"({"name":"a:b:1","rules":[{"action":"allow","features":{"has_custom_resolution":true}}]})",
         R"({"name":"a:b:1","rules":[{"action":"allow","features":{"has_custom_resolution":true,"is_quick_play_realms":null}}],"include_in_classpath":true,"downloadable":true})"},
        {"empty rule list stays a list", R"({"name":"a:b:1","rules":[]})", R"({"name":"a:b:1","rules":[],"include_in_classpath":true,"downloadable":true})"},
        {"arch placeholder kept and later natives key wins", R"({"name":"a:b:1","natives":{"windows":"x","windows":"natives-windows-${arch}","unknown":"u"}})",
         R"({"name":"a:b:1","natives":{"windows":"natives-windows-${arch}","unknown":"u"},"include_in_classpath":true,"downloadable":true})"},
        {"unlisted key passed through", R"({"comment":{"x":[1]},"name":"a:b:1"})",
         R"({"name":"a:b:1","include_in_classpath":true,"downloadable":true,"comment":{"x":[1]}})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = reencode(c.input);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(reencode(written), written);
    }
}

TEST(LibraryRecords, RefusalsNameTheOffendingKeyOrValue)
{
    struct Case {
        char const* name;
        char const* input;
        char const* message;
    };
    Case const cases[] = {
        {"no name", R"({"url":"u"})", "missing field `name`"},
        {"downloadable null", R"({"name":"a:b:1","downloadable":null})", "expected a boolean"},
        {"name twice", R"({"name":"a:b:1","name":"c:d:1"})", "duplicate field `name`"},
        {"capitalised natives key", R"({"name":"a:b:1","natives":{"Windows":"n"}})", "unknown variant `Windows`"},
        {"capitalised os rule name", R"({"name":"a:b:1","rules":[{"action":"allow","os":{"name":"Windows"}}]})", "unknown variant `Windows`"},
        {"rule without action", R"({"name":"a:b:1","rules":[{"os":{"name":"linux"}}]})", "missing field `action`"},
        {"download missing size and url names size", R"({"name":"a:b:1","downloads":{"artifact":{"sha1":"s"}}})", "missing field `size`"},
        {"size with fraction", R"({"name":"a:b:1","downloads":{"artifact":{"sha1":"s","size":1.5,"url":"u"}}})", "expected u32"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto library = decode_library(c.input);
        ASSERT_FALSE(library);
        EXPECT_NE(library.error().message.find(c.message), std::string::npos) << library.error().message;
    }
}
