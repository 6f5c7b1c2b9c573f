#include "korvel_common/search.hpp"

#include <gtest/gtest.h>

namespace korvel_common::search {
namespace {

TEST(MatchScore, EachBandScoresAsSpecified)
{
    struct Case {
        char const* name;
        char const* candidate;
        char const* query;
        std::optional<std::uint32_t> score;
    };
    Case const cases[] = {
        // exact and prefix
        {"exact", "sodium", "sodium", 5000},
        {"prefix", "sodium extra", "sodium", 4450},
        {"empty query on text", "sodium", "", 4000},
        {"empty query on empty candidate", "", "", 5000},
        // substrings: only the first occurrence counts
        {"word start", "better sodium", "sodium", 3415},
        {"inside a word", "xsodium", "sodium", 2771},
        {"first occurrence decides", "xabc abc", "abc", 2337},
        // characters in order
        {"spread characters", "abcdef", "ace", 1540},
        {"missing letter is in order, not a near miss", "sodium", "sodum", 1750},
        // near misses
        {"adjacent swap in a short query", "sodium", "sdoium", 550},
        {"short queries get no near miss", "abc", "abd", std::nullopt},
        {"one edit in a long query", "optifine hd", "optifime hd", 700},
        {"two edits in a long query", "optifine hd", "optxfime hd", 400},
        {"three edits in a long query", "optifine hd", "oxtxfime hd", std::nullopt},
        {"length difference above the limit", "sodiumxx", "sodiym", std::nullopt},
        // case matters: a capital is one edit, not an exact match
        {"case-sensitive", "Sodium", "sodium", 550},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match_score(c.candidate, c.query), c.score);
    }
}

TEST(MatchScore, CountsCharactersNotBytes)
{
    // "é" is two bytes: 900 × 2 / 4 characters, not / 5 bytes.
    EXPECT_EQ(match_score("éxyz", "éx"), 4450u);
    // In-order over multi-byte characters: window of 3 characters.
    EXPECT_EQ(match_score("aéb", "ab"), 1600u);
}

} // namespace
} // namespace korvel_common::search
