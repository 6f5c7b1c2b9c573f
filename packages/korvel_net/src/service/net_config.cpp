#include "korvel_net/service/net_config.hpp"

#include "korvel_net/service/endpoints.hpp"

#ifndef KORVEL_BUILTIN_CURSEFORGE_API_KEY
#define KORVEL_BUILTIN_CURSEFORGE_API_KEY ""
#endif

namespace korvel_net::service {

namespace {

std::optional<std::string> trimmed(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::string_view text = *value;
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

void strip_trailing_slashes(std::string& text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
}

} // namespace

NetConfig NetConfig::built_in()
{
    return NetConfig{
        .curseforge_api_key = KORVEL_BUILTIN_CURSEFORGE_API_KEY,
        .api_endpoint = std::string(endpoints::API_ENDPOINT),
        .meta_url_base = std::string(endpoints::META_URL_BASE),
        .gild_endpoint = std::string(endpoints::GILD_ENDPOINT),
        .modrinth_api_key = std::nullopt,
    };
}

NetConfig NetConfig::from_settings(NetSettings const& settings)
{
    NetConfig config = built_in();
    if (auto key = trimmed(settings.curseforge_api_key))
        config.curseforge_api_key = std::move(*key);
    if (auto value = trimmed(settings.custom_api_endpoint))
        config.api_endpoint = std::move(*value);
    if (auto value = trimmed(settings.custom_meta_url_base))
        config.meta_url_base = std::move(*value);
    if (auto value = trimmed(settings.custom_gild_endpoint))
        config.gild_endpoint = std::move(*value);
    config.modrinth_api_key = trimmed(settings.modrinth_api_key);
    strip_trailing_slashes(config.meta_url_base);
    strip_trailing_slashes(config.gild_endpoint);
    return config;
}

} // namespace korvel_net::service
