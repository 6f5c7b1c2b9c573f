#include "korvel_core/settings/api_config.hpp"

#include <array>

namespace korvel_core::settings {

namespace {

// The code point that ends at byte `end` (exclusive) and its length.
std::pair<char32_t, std::size_t> last_code_point(std::string_view text, std::size_t end)
{
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
        --start;
    auto const lead = static_cast<unsigned char>(text[start]);
    char32_t value = lead;
    if (lead >= 0xF0)
        value = lead & 0x07;
    else if (lead >= 0xE0)
        value = lead & 0x0F;
    else if (lead >= 0xC0)
        value = lead & 0x1F;
    for (auto i = start + 1; i < end; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {value, end - start};
}

std::pair<char32_t, std::size_t> first_code_point(std::string_view text, std::size_t begin)
{
    auto const lead = static_cast<unsigned char>(text[begin]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - begin);
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[begin + i]) & 0x3F);
    return {value, length};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c)
{
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680)
        return true;
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The trimmed override when it is set and not blank.
std::optional<std::string> usable(std::optional<std::string> const& value)
{
    if (!value)
        return std::nullopt;
    auto trimmed = trim_unicode(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::string without_trailing_slashes(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string trim_unicode(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        auto [c, length] = first_code_point(text, begin);
        if (!is_white_space(c))
            break;
        begin += length;
    }
    while (end > begin) {
        auto [c, length] = last_code_point(text, end);
        if (!is_white_space(c))
            break;
        end -= length;
    }
    return std::string(text.substr(begin, end - begin));
}

ApiConfig ApiConfig::defaults()
{
    ApiConfig config;
    config.curseforge_api_key = KORVEL_CURSEFORGE_API_KEY;
    config.backend_endpoint = KORVEL_BACKEND_API_URL;
    config.data_host_url = without_trailing_slashes(KORVEL_DATA_HOST_URL);
    config.gild_endpoint = without_trailing_slashes(KORVEL_GILDMARK_URL);
    return config;
}

ApiConfig ApiConfig::with_overrides(std::optional<std::string> const& curseforge_api_key,
                                    std::optional<std::string> const& modrinth_api_key,
                                    std::optional<std::string> const& custom_api_endpoint,
                                    std::optional<std::string> const& custom_meta_url_base,
                                    std::optional<std::string> const& custom_gild_endpoint) const
{
    ApiConfig config = *this;
    if (auto key = usable(curseforge_api_key))
        config.curseforge_api_key = std::move(*key);
    config.modrinth_token = usable(modrinth_api_key);
    if (auto endpoint = usable(custom_api_endpoint))
        config.backend_endpoint = std::move(*endpoint);
    if (auto base = usable(custom_meta_url_base))
        config.data_host_url = std::move(*base);
    config.data_host_url = without_trailing_slashes(std::move(config.data_host_url));
    if (auto endpoint = usable(custom_gild_endpoint))
        config.gild_endpoint = std::move(*endpoint);
    config.gild_endpoint = without_trailing_slashes(std::move(config.gild_endpoint));
    return config;
}

std::expected<std::string, std::string> ApiConfig::curseforge_key() const
{
    if (curseforge_api_key.empty())
        return std::unexpected(std::string(NO_CURSEFORGE_KEY));
    return curseforge_api_key;
}

ApiConfig api_config_from_settings(LauncherSettings const& settings)
{
    return ApiConfig::defaults().with_overrides(settings.curseforge_api_key, settings.modrinth_api_key,
                                                settings.custom_api_endpoint, settings.custom_meta_url_base,
                                                settings.custom_gild_endpoint);
}

} // namespace korvel_core::settings
