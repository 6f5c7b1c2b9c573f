#include "korvel_net/download/checksum.hpp"

#include <gtest/gtest.h>

namespace korvel_net::download {
namespace {

// Known digests (FIPS 180-4 examples and the digests of no bytes).
constexpr std::string_view ABC_SHA1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr std::string_view ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view EMPTY_SHA1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

TEST(DigestText, NormalisingTrimsUnicodeWhiteSpaceAndLowerCasesAsciiOnly)
{
    struct Case {
        char const* name;
        std::string_view input;
        std::string_view expected;
    };
    Case const cases[] = {
        // surrounding white space goes, on both ends
        {"trailing newline", "ABC\n", "abc"},
        {"leading spaces and tab", "  \tAbC", "abc"},
        {"carriage return and line feed", "\r\nabc\r\n", "abc"},
        {"no-break space and ideographic space", "\u00a0abc\u3000", "abc"},
        {"next line and line separator", "\u0085abc\u2028", "abc"},
        // inside, nothing changes
        {"inner space kept", "ab c", "ab c"},
        {"non-ASCII letter not lower-cased", "\u00c4B", "\u00c4b"},
        {"no validation", "not hex!", "not hex!"},
        {"empty", "", ""},
        {"only white space", " \n\t", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_digest_text(c.input), c.expected);
    }
}

TEST(ChecksumTest, StoresTheNormalisedHexAndMatchesWholeNormalisedStrings)
{
    auto const checksum = Checksum::sha1(std::string("A9993E364706816ABA3E25717850C26C9CD0D89D\n"));
    EXPECT_EQ(checksum.hex(), ABC_SHA1);
    EXPECT_EQ(checksum.algorithm(), ChecksumAlgorithm::Sha1);

    struct Case {
        char const* name;
        std::string_view actual;
        bool matches;
    };
    Case const cases[] = {
        {"same text", ABC_SHA1, true},
        {"upper case with spaces around", "  A9993E364706816ABA3E25717850C26C9CD0D89D  ", true},
        {"one digit short", ABC_SHA1.substr(1), false},
        {"space inside", "a9993e3647 06816aba3e25717850c26c9cd0d89d", false},
        {"other digest", EMPTY_SHA1, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checksum.matches(c.actual), c.matches);
    }
}

TEST(ChecksumTest, DisplayNamesTheAlgorithmBeforeTheHex)
{
    EXPECT_EQ(Checksum::sha256(ABC_SHA256).display(), fmt::format("SHA-256 {}", ABC_SHA256));
    EXPECT_EQ(Checksum::sha1(ABC_SHA1).display(), fmt::format("SHA-1 {}", ABC_SHA1));
    EXPECT_EQ(Checksum::sha1("AB").debug(), "Checksum { hex: \"ab\", algorithm: Sha1 }");
}

TEST(ChecksumTest, WellFormedMeansTheAlgorithmsLengthInHexDigits)
{
    EXPECT_TRUE(Checksum::sha1(ABC_SHA1).is_well_formed());
    EXPECT_TRUE(Checksum::sha256(ABC_SHA256).is_well_formed());
    EXPECT_FALSE(Checksum::sha256(ABC_SHA1).is_well_formed());
    std::string const not_hex = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaag";
    EXPECT_FALSE(Checksum::sha1(not_hex).is_well_formed());
    EXPECT_FALSE(Checksum::sha1("").is_well_formed());
}

TEST(RunningDigestTest, ComputesTheAlgorithmsDigestOverPiecesFedInOrder)
{
    auto feed = [](ChecksumAlgorithm algorithm) {
        auto digest = RunningDigest::create(algorithm);
        std::string const a = "a", bc = "bc";
        digest.update(std::span(reinterpret_cast<std::uint8_t const*>(a.data()), a.size()));
        digest.update({});
        digest.update(std::span(reinterpret_cast<std::uint8_t const*>(bc.data()), bc.size()));
        return digest.finish_hex();
    };
    EXPECT_EQ(feed(ChecksumAlgorithm::Sha1), ABC_SHA1);
    EXPECT_EQ(feed(ChecksumAlgorithm::Sha256), ABC_SHA256);
    EXPECT_EQ(RunningDigest::create(ChecksumAlgorithm::Sha1).finish_hex(), EMPTY_SHA1);
}

TEST(RunningDigestTest, TheNoneStateComputesNothing)
{
    auto digest = RunningDigest::none();
    EXPECT_TRUE(digest.is_none());
    std::uint8_t const byte = 1;
    digest.update(std::span(&byte, 1));
    EXPECT_EQ(digest.finish_hex(), "");
}

} // namespace
} // namespace korvel_net::download
