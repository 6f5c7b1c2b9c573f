#include "korvel_common/supported_game.hpp"

#include <gtest/gtest.h>

namespace korvel_common {
namespace {

TEST(SupportedGame, OnlyExactVersionWithVanillaOrForgePasses)
{
    struct Case {
        char const* name;
        char const* version;
        GameLoader loader;
        bool supported;
    };
    Case const cases[] = {
        {"vanilla", "1.8.9", GameLoader::Vanilla, true},
        {"forge", "1.8.9", GameLoader::Forge, true},
        {"fabric loader", "1.8.9", GameLoader::Fabric, false},
        {"neoforge loader", "1.8.9", GameLoader::NeoForge, false},
        {"other version", "1.8.8", GameLoader::Forge, false},
        {"trailing space", "1.8.9 ", GameLoader::Vanilla, false},
        {"suffix", "1.8.9-forge", GameLoader::Forge, false},
        {"empty version", "", GameLoader::Vanilla, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ensure_supported_game(c.version, c.loader).has_value(), c.supported);
    }
}

TEST(SupportedGame, RefusalNamesVersionUnchangedAndOrnitheAsFabric)
{
    auto const refused = ensure_supported_game("1.8.9", GameLoader::Ornithe);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "Brindlecourt supports Minecraft 1.8.9 only (requested 1.8.9, loader Fabric). Import a compatible vanilla "
              "or Forge 1.8.9 instance instead.");
    EXPECT_EQ(refused.error().loader(), GameLoader::Ornithe);

    auto const spaced = ensure_supported_game("1.8.9 ", GameLoader::NeoForge);
    ASSERT_FALSE(spaced);
    EXPECT_EQ(spaced.error().version(), "1.8.9 ");
    EXPECT_EQ(spaced.error().display(),
              "Brindlecourt supports Minecraft 1.8.9 only (requested 1.8.9 , loader NeoForge). Import a compatible "
              "vanilla or Forge 1.8.9 instance instead.");
}

TEST(SupportedGame, StoredLoaderCodesAboveFiveAreUnknown)
{
    EXPECT_EQ(game_loader_from_code(5), GameLoader::Ornithe);
    EXPECT_EQ(game_loader_from_code(6), std::nullopt);
    EXPECT_EQ(game_loader_from_code(-1), std::nullopt);
}

} // namespace
} // namespace korvel_common
