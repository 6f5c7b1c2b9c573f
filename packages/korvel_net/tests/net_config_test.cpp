#include "korvel_net/service/net_config.hpp"

#include "korvel_net/service/endpoints.hpp"

#include <gtest/gtest.h>

namespace korvel_net::service {
namespace {

TEST(NetConfig, BuiltInAddressesHaveNoTrailingSlash)
{
    auto config = NetConfig::built_in();
    EXPECT_EQ(config.api_endpoint, endpoints::API_ENDPOINT);
    EXPECT_EQ(config.meta_url_base, "https://meta.vellastra.net");
    EXPECT_EQ(config.gild_endpoint, "https://gild.vellastra.net");
    EXPECT_FALSE(config.modrinth_api_key.has_value());
}

TEST(NetConfig, SettingsReplaceDefaultsWhenSetAndNotBlank)
{
    NetSettings settings;
    settings.curseforge_api_key = "  cf-key \n";
    settings.modrinth_api_key = "   ";
    settings.custom_api_endpoint = "https://mirror.example.com/api/";
    settings.custom_meta_url_base = "https://meta.example.com//";
    settings.custom_gild_endpoint = "";
    auto config = NetConfig::from_settings(settings);
    EXPECT_EQ(config.curseforge_api_key, "cf-key");
    EXPECT_FALSE(config.modrinth_api_key.has_value());
    // Only the metadata and cosmetics addresses lose their trailing slashes.
    EXPECT_EQ(config.api_endpoint, "https://mirror.example.com/api/");
    EXPECT_EQ(config.meta_url_base, "https://meta.example.com");
    EXPECT_EQ(config.gild_endpoint, NetConfig::built_in().gild_endpoint);

    settings.modrinth_api_key = " mr-key ";
    EXPECT_EQ(NetConfig::from_settings(settings).modrinth_api_key, "mr-key");
}

} // namespace
} // namespace korvel_net::service
