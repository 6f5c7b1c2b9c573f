#include "korvel_db/codes.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace korvel_db {
namespace {

static_assert(std::is_same_v<GameLoader, korvel_common::GameLoader>, "the database stores the launcher's loader type");

TEST(Codes, GameLoadersKeepTheirStoredNumbers)
{
    struct Case {
        char const* name;
        GameLoader loader;
        std::int64_t stored;
    };
    Case const cases[] = {
        {"vanilla", GameLoader::Vanilla, 0}, {"forge", GameLoader::Forge, 1},   {"neoforge", GameLoader::NeoForge, 2},
        {"quilt", GameLoader::Quilt, 3},     {"fabric", GameLoader::Fabric, 4}, {"ornithe", GameLoader::Ornithe, 5},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(c.loader), c.stored);
        EXPECT_EQ(game_loader_from_code(c.stored), c.loader);
    }
    EXPECT_EQ(game_loader_from_code(-1), std::nullopt);
    EXPECT_EQ(game_loader_from_code(6), std::nullopt);
}

} // namespace
} // namespace korvel_db
