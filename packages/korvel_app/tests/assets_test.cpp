#include <gtest/gtest.h>
#include <korvel_app/assets.hpp>
#include <openssl/sha.h>
#include <thread>

namespace {

TEST(Assets, PathsAreFoundExactlyWithBackslashesReadAsSlashes) {
    auto const theme = korvel_app::assets::lookup("themes/dark.json");
    ASSERT_TRUE(theme.has_value());
    auto const windows_style = korvel_app::assets::lookup("themes\\dark.json");
    ASSERT_TRUE(windows_style.has_value());
    EXPECT_EQ(windows_style->data, theme->data);
    EXPECT_FALSE(korvel_app::assets::lookup("themes/Dark.json").has_value());
    EXPECT_FALSE(korvel_app::assets::lookup("themes/nothing.json").has_value());
    EXPECT_EQ(korvel_app::assets::get("themes/nothing.json"), nullptr);
}

TEST(Assets, TheIndexIsSortedAndEveryFileMatchesItsStoredDigest) {
    auto const paths = korvel_app::assets::paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(std::ranges::is_sorted(paths));
    for (auto const path : paths) {
        SCOPED_TRACE(path);
        auto const asset = korvel_app::assets::lookup(path);
        ASSERT_TRUE(asset.has_value());
        std::array<std::uint8_t, 32> digest{};
        SHA256(asset->data->data(), asset->data->size(), digest.data());
        EXPECT_EQ(digest, asset->sha256);
    }
}

TEST(Assets, TheBrandingOverlayIsStoredAsAnAsset) {
    auto const bytes = korvel_app::assets::get("tarn_en_us.json");
    ASSERT_NE(bytes, nullptr);
    std::string const text(bytes->begin(), bytes->end());
    EXPECT_NE(text.find("\"korvel.tray.open\": \"Open Brindlecourt\""), std::string::npos);
}

TEST(Assets, ConcurrentFirstFetchesShareOneInflatedBuffer) {
    korvel_app::assets::Bytes seen[8];
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = korvel_app::assets::get("logo.svg"); });
    for (auto& thread : threads)
        thread.join();
    for (auto const& bytes : seen)
        EXPECT_EQ(bytes.get(), seen[0].get());
}

} // namespace
