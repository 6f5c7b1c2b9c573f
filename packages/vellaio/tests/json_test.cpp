#include "vellaio/file/json.hpp"

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vellaio::file {
namespace {

namespace fs = std::filesystem;

struct Account {
    std::string name;
    int level = 0;
    std::vector<std::string> tags;
    bool operator==(Account const&) const = default;
};

void to_json(nlohmann::json& j, Account const& a) { j = {{"name", a.name}, {"level", a.level}, {"tags", a.tags}}; }
void from_json(nlohmann::json const& j, Account& a)
{
    j.at("name").get_to(a.name);
    j.at("level").get_to(a.level);
    j.at("tags").get_to(a.tags);
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<fs::path> entries(fs::path const& folder)
{
    std::vector<fs::path> names;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder));
    std::sort(names.begin(), names.end());
    return names;
}

class Json : public korvel_testing::RuntimeTest {
protected:
    korvel_testing::TempDir dir;
};

TEST_F(Json, ARealManifestReadsIntoADocumentAndKeepsItsOrderWhenAsked)
{
    auto const path = Path(KORVEL_FIXTURES_DIR) / "modpacks/128mbpack.modrinth.index.json";
    auto document = run(read_json<nlohmann::json>(path));
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ((*document)["files"].size(), 8u);
    auto ordered = run(read_json<nlohmann::ordered_json>(path));
    ASSERT_TRUE(ordered);
    auto const text = korvel_testing::read_text(path);
    EXPECT_EQ(ordered->begin().key(), text.substr(2, text.find('"', 2) - 2));
}

TEST_F(Json, WrittenValueReadsBackEqualAndIsCompact)
{
    Account const account{"Steve \"the\" miner", 25, {"a b", "line\nbreak"}};
    ASSERT_TRUE(run(write_json_atomic(dir / "new/auth.json", account)));
    auto const text = korvel_testing::read_text(dir / "new/auth.json");
    EXPECT_EQ(text, R"({"level":25,"name":"Steve \"the\" miner","tags":["a b","line\nbreak"]})");
    auto back = run(read_json<Account>(dir / "new/auth.json"));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, account);
    // Plain containers work as well as documents.
    std::map<std::string, int> const counts{{"b", 2}, {"a", 1}};
    ASSERT_TRUE(run(write_json_atomic(dir / "counts.json", counts)));
    auto counts_back = run(read_json<std::map<std::string, int>>(dir / "counts.json"));
    ASSERT_TRUE(counts_back);
    EXPECT_EQ(*counts_back, counts);
}

TEST_F(Json, DocumentFramingRules)
{
    struct Case {
        char const* name;
        std::string content;
        bool parses;
    };
    Case const cases[] = {
        // White space around one value.
        {"line break after", "{\"a\":1}\n", true},
        {"tab and blanks around", " \t{\"a\":1}\r\n  ", true},
        {"empty file", "", false},
        {"only white space", " \n\t", false},
        {"a byte-order mark first", "\xEF\xBB\xBF{\"a\":1}", false},
        {"another character after", "{\"a\":1}x", false},
        {"a second value", "{\"a\":1} {\"b\":2}", false},
        {"a comment", "{\"a\":1} // no", false},
        // Nesting: the outermost level counts as the first.
        {"127 levels", nested_arrays(127), true},
        {"128 levels", nested_arrays(128), false},
        {"129 levels", nested_arrays(129), false},
        {"brackets inside strings do not nest", "[\"" + std::string(300, '[') + "\\\"" + "\"]", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testing::write_text(dir / "doc.json", c.content);
        auto result = run(read_json<nlohmann::json>(dir / "doc.json"));
        EXPECT_EQ(result.has_value(), c.parses) << (result ? result->dump() : result.error().display());
        if (!c.parses && !result) {
            ASSERT_NE(result.error().as<VellaIOError::JsonFileParseError>(), nullptr);
            EXPECT_TRUE(result.error().display().starts_with("Failed to parse JSON for file '" +
                                                             (dir / "doc.json").string() + "': "));
        }
    }
}

TEST_F(Json, ParseErrorsCarryTheReadersText)
{
    korvel_testing::write_text(dir / "bom.json", "\xEF\xBB\xBF{}");
    auto bom = run(read_json<nlohmann::json>(dir / "bom.json"));
    ASSERT_FALSE(bom);
    EXPECT_EQ(bom.error().display(), "Failed to parse JSON for file '" + (dir / "bom.json").string() +
                                         "': parse error at line 1, column 1: a byte-order mark is not allowed");
    korvel_testing::write_text(dir / "deep.json", "\n" + nested_arrays(128));
    auto deep = run(read_json<nlohmann::json>(dir / "deep.json"));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().display(), "Failed to parse JSON for file '" + (dir / "deep.json").string() +
                                          "': parse error at line 2, column 128: arrays and objects nest deeper "
                                          "than 127 levels");
}

TEST_F(Json, ADocumentThatDoesNotFitTheTypeIsAParseError)
{
    korvel_testing::write_text(dir / "a.json", R"({"name":"x","level":"high","tags":[]})");
    auto result = run(read_json<Account>(dir / "a.json"));
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().as<VellaIOError::JsonFileParseError>(), nullptr);
    EXPECT_EQ(result.error().display(), "Failed to parse JSON for file '" + (dir / "a.json").string() +
                                            "': [json.exception.type_error.302] type must be number, but is string");
}

TEST_F(Json, MissingFileIsTheReadError)
{
    auto result = run(read_json<Account>("relative/missing.json"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "An error occurred whilst accessing path 'relative/missing.json': No such file or directory (os error 2)");
}

TEST_F(Json, ReadingIsBounded)
{
    korvel_testing::write_text(dir / "big.json", "[" + std::string(100, ' ') + "]");
    EXPECT_TRUE(run(read_json<nlohmann::json>(dir / "big.json", 102)));
    auto over = run(read_json<nlohmann::json>(dir / "big.json", 101));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().display(), "An error occurred whilst accessing path '" + (dir / "big.json").string() +
                                          "': file is larger than the limit of 101 bytes");
}

TEST_F(Json, AValueThatCannotBeWrittenTouchesNothing)
{
    korvel_testing::write_text(dir / "keep/t.json", "old");
    // A text that is not UTF-8 has no JSON form.
    nlohmann::json const bad = {{"name", "\xFF"}};
    for (auto const& target : {dir / "keep/t.json", dir / "absent/t.json"}) {
        SCOPED_TRACE(target.string());
        auto result = run(write_json_atomic(target, bad));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().as<VellaIOError::JsonFileWrite>(), nullptr);
        EXPECT_EQ(result.error().display(),
                  "Failed to convert to JSON for file '" + target.string() +
                      "': [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
    }
    EXPECT_EQ(korvel_testing::read_text(dir / "keep/t.json"), "old");
    EXPECT_EQ(entries(dir.path()), (std::vector<fs::path>{"keep", "keep/t.json"}));
}

} // namespace
} // namespace vellaio::file
