#include "korvel_mc/diagnosis/mod_problems.hpp"
#include "korvel_mc/export/options.hpp"
#include "korvel_mc/manifest/migration_rules.hpp"

#include <gtest/gtest.h>

using namespace korvel_mc;

TEST(ModProblems, SentencesFollowKindPlatformAndInstalledVersion)
{
    using diagnosis::ModProblem;
    using diagnosis::ModProblemKind;
    using diagnosis::ModReference;
    auto mod = [](std::string name, std::optional<std::string> version = std::nullopt, std::optional<std::string> id = std::nullopt) {
        return ModReference{std::move(name), std::move(id), std::move(version)};
    };
    struct Case {
        char const* name;
        ModProblem problem;
        char const* sentence;
    };
    Case const cases[] = {
        {"missing alone", {mod("Gearbox"), std::nullopt, std::nullopt, ModProblemKind::Missing}, "Gearbox is missing"},
        {"needed with version", {mod("Gearbox"), mod("Lumen"), "2.1", ModProblemKind::Missing}, "Lumen needs Gearbox 2.1"},
        {"wrong version installed", {mod("Gearbox", "1.4"), mod("Lumen"), "2.1", ModProblemKind::WrongVersion},
         "Lumen needs Gearbox 2.1, but 1.4 is installed"},
        {"missing with installed version", {mod("Gearbox", "1.4"), mod("Lumen"), "2.1", ModProblemKind::Missing},
         "Lumen needs Gearbox 2.1, but 1.4 is installed"},
        {"required without other", {mod("Gearbox", "1.4"), std::nullopt, std::nullopt, ModProblemKind::WrongVersion},
         "Gearbox is required, but 1.4 is installed"},
        {"platform by id", {mod("Forge Mod Loader", "11.15", "fml"), mod("Lumen"), "14.23", ModProblemKind::WrongVersion},
         "Lumen is made for Forge 14.23, but this cluster has 11.15"},
        {"platform by name", {mod("Minecraft"), std::nullopt, "1.12.2", ModProblemKind::Missing}, "Minecraft 1.12.2 is required"},
        {"platform id with spaces", {mod("x", std::nullopt, " NeoForge "), std::nullopt, std::nullopt, ModProblemKind::Missing},
         "NeoForge is required"},
        {"name is platform, id is not", {mod("forge", std::nullopt, "gearbox"), std::nullopt, std::nullopt, ModProblemKind::Missing},
         "Forge is required"},
        {"other named java", {mod("Gearbox"), mod("java"), std::nullopt, ModProblemKind::Missing}, "Java needs Gearbox"},
        {"incompatible pair", {mod("Gearbox", "3.0"), mod("Lumen"), "2.1", ModProblemKind::Incompatible},
         "Lumen does not work with Gearbox 3.0"},
        {"incompatible alone", {mod("Gearbox"), std::nullopt, std::nullopt, ModProblemKind::Incompatible},
         "Gearbox is incompatible with another mod"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diagnosis::describe_problem(c.problem), c.sentence);
    }
}

TEST(ExportOptions, SpellingsAndSettingsChoices)
{
    using namespace export_options;
    struct Case {
        char const* text;
        std::optional<std::vector<ContentType>> types;
    };
    Case const type_cases[] = {
        {R"(["resourcepack","mod","mod",{"shader":null}])",
         std::vector{ContentType::ResourcePack, ContentType::Mod, ContentType::Mod, ContentType::Shader}},
        {R"(["ResourcePack"])", std::nullopt},
        {R"(["resource_pack"])", std::nullopt},
        {R"([" mod"])", std::nullopt},
        {R"(["mods"])", std::nullopt},
        {R"(["shaderpacks"])", std::nullopt},
        {R"([{"shader":1}])", std::nullopt},
    };
    for (auto const& c : type_cases) {
        SCOPED_TRACE(c.text);
        auto types = decode_skip_types(c.text);
        if (c.types) {
            ASSERT_TRUE(types) << types.error().to_string();
            EXPECT_EQ(*types, *c.types);
        } else {
            EXPECT_FALSE(types);
        }
    }
    EXPECT_NE(decode_skip_types(R"(["mods"])").error().message.find("`mod`, `resourcepack`"), std::string::npos);

    struct ChoiceCase {
        char const* text;
        char const* written; // empty: refused
    };
    ChoiceCase const choice_cases[] = {
        {R"({"kind":"only","paths":["b","a","b"]})", R"({"kind":"only","paths":["a","b"]})"},
        {R"({"paths":["z","a"],"kind":"all_except"})", R"({"kind":"all_except","paths":["a","z"]})"},
        {R"({"kind":"all","paths":null,"note":5})", R"({"kind":"all"})"},
        {R"(["none",null])", R"({"kind":"none"})"},
        {R"({"kind":"only"})", ""},
        {R"({"kind":"all","paths":["a"]})", ""},
        {R"(["none"])", ""},
        {R"({"kind":"some"})", ""},
        {R"({"kind":"all","kind":"all"})", ""},
    };
    for (auto const& c : choice_cases) {
        SCOPED_TRACE(c.text);
        auto choice = decode_settings_choice(c.text);
        if (*c.written) {
            ASSERT_TRUE(choice) << choice.error().to_string();
            EXPECT_EQ(encode_settings_choice(*choice), c.written);
        } else {
            EXPECT_FALSE(choice);
        }
    }
}

TEST(MigrationRules, SelectionAndCycles)
{
    using namespace migrate;
    std::vector<RemoteMigration> rules = {
        {"to-forge", "1.8.9", "vanilla", "1.8.9", "forge", false},
        {"to-vanilla", "1.8.9", "Forge", "1.8.9", "minecraft", false},
        {"other-version", "1.12.2", "forge", "1.8.9", std::nullopt, false},
        {"unknown-loader", "1.8.9", "fabric-loader", "1.8.9", "forge", false},
        {"fabric", "1.8.9", "fabric", "1.8.9", "forge", false},
        {"no-op", "1.8.9", "forge", "1.8.9", std::nullopt, false},
    };
    auto kept = select_rules(rules);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].rule.id, "to-forge");
    EXPECT_EQ(kept[2].rule.id, "no-op");
    EXPECT_EQ(cycle_ids(kept), (std::set<std::string>{"to-forge", "to-vanilla"}));

    // The cycle check works on any pairs: a ring of three is found whole.
    auto pair = [](char const* version) { return GamePair{version, GameLoader::Forge}; };
    auto named = [](char const* id) {
        RemoteMigration rule;
        rule.id = id;
        return rule;
    };
    std::vector<ResolvedRule> ring = {{named("a"), pair("1"), pair("2")},
                                      {named("b"), pair("2"), pair("3")},
                                      {named("c"), pair("3"), pair("1")},
                                      {named("d"), pair("3"), pair("4")}};
    EXPECT_EQ(cycle_ids(ring), (std::set<std::string>{"a", "b", "c"}));
}

TEST(MigrationRules, ChecksRunInOrderAndStopAtTheFirstThatDecides)
{
    using namespace migrate;
    std::vector<RemoteMigration> raw = {{"to-forge", "1.8.9", "vanilla", "1.8.9", "forge", false},
                                        {"no-op", "1.8.9", "forge", "1.8.9", std::nullopt, false},
                                        {"to-vanilla", "1.8.9", "forge", "1.8.9", "vanilla", true}};
    auto rules = select_rules(raw);
    auto const& to_forge = rules[0];
    RuleFacts facts;
    EXPECT_EQ(decide(to_forge, true, facts), Decision(Outcome::Cycle));
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Fact::SourceCluster)); // a named target loader is never looked up as applied
    facts.source_cluster = std::optional<SourceCluster>();
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::NoSource));
    facts.source_cluster = SourceCluster{7, 0};
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Fact::TargetDismissed));
    facts.target_dismissed = false;
    facts.target_exists = false;
    facts.source_running = true;
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::Running));
    facts.source_running = false;
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Fact::LoaderSupport));
    facts.loader_support = std::string("failed to fetch metadata");
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::LoaderUnreadable));
    facts.loader_support = false;
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::NoBuild));
    facts.loader_support = true;
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Fact::TargetHasBundles));
    facts.target_has_bundles = false;
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::NoBundles));
    facts.source_cluster = SourceCluster{7, 1}; // another kind skips the bundle check
    EXPECT_EQ(decide(to_forge, false, facts), Decision(Outcome::Migrate));

    RuleFacts fresh;
    EXPECT_EQ(decide(rules[1], false, fresh), Decision(Fact::IsApplied));
    fresh.is_applied = true;
    EXPECT_EQ(decide(rules[1], false, fresh), Decision(Outcome::AlreadyApplied));
    fresh.is_applied = false;
    EXPECT_EQ(decide(rules[1], false, fresh), Decision(Outcome::NoOp));
    EXPECT_EQ(outcome_message(Outcome::NoOp), "migration is a no-op; retiring rule");
}

#include "korvel_mc/diagnosis/ravelstone.hpp"

TEST(CrashSignatureDocument, ReadingRules)
{
    // Stand-in list readers: the real records belong to the crash diagnosis.
    auto read_names = [](quorvane::json::Value const& value) { return value.string_list(); };
    auto parse = [&](std::string_view text) {
        return diagnosis::parse_document<std::string, std::string>(text, read_names, read_names);
    };
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::size_t> fixes; // none: refused
        std::uint64_t default_fix_type = 0;
    };
    Case const cases[] = {
        {"empty object", "{}", 0},
        {"empty array", "[]", 0},
        {"white space around", "\t\r\n{\"fixes\":[\"a\"]}\n\n", 1},
        {"one-element array", R"([["a","b"]])", 2},
        {"skipped keys", R"({"note":{"x":[1]},"other":5,"fixes":["a"]})", 1},
        {"escaped key", R"({"fi\u0078es":["a"]})", 1},
        {"default as integer", R"({"default_fix_type":2})", 0, 2},
        {"fixes twice", R"({"fixes":[],"fixes":[]})", std::nullopt},
        {"default negative", R"({"default_fix_type":-1})", std::nullopt},
        {"default fraction", R"({"default_fix_type":2.0})", std::nullopt},
        {"default string", R"({"default_fix_type":"2"})", std::nullopt},
        {"fixes null", R"({"fixes":null})", std::nullopt},
        {"four elements", R"([[],[],0,0])", std::nullopt},
        {"trailing comma", "{},", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"a string", R"("text")", std::nullopt},
        {"nothing", " \n", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse(c.text);
        if (c.fixes) {
            ASSERT_TRUE(document) << document.error().to_string();
            EXPECT_EQ(document->fixes.size(), *c.fixes);
            EXPECT_EQ(document->default_fix_type, c.default_fix_type);
        } else {
            EXPECT_FALSE(document);
        }
    }
}
