#include "korvel_core/disable_warnings.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <set>

namespace korvel_core::disable_warnings {

namespace {

constexpr std::string_view TARGET = "korvel_core::disable_warnings";
constexpr std::string_view MANIFEST_TYPE = "korvel_core::disable_warnings::Manifest";
constexpr std::size_t EXCERPT_BYTES = 200;

// A body that is not the expected document: the type, the reader's message and
// the start of the body.
class DecodeFailure final : public korvel_common::Error {
public:
    DecodeFailure(std::string message, std::string_view body)
        : m_message(std::move(message)), m_excerpt(korvel_common::paths::to_utf8_lossy(body.substr(0, EXCERPT_BYTES)))
    {}
    std::string display() const override
    {
        return fmt::format("failed to decode {} (status 200): {}; body starts with: {}", MANIFEST_TYPE, m_message, m_excerpt);
    }
    std::string debug() const override
    {
        return fmt::format("Decode {{ type: {}, status: 200, message: {}, excerpt: {} }}", korvel_common::debug_quote(MANIFEST_TYPE),
                           korvel_common::debug_quote(m_message), korvel_common::debug_quote(m_excerpt));
    }

private:
    std::string m_message;
    std::string m_excerpt;
};

} // namespace

std::optional<std::string> warning_file_name(std::string_view path)
{
    if (!path.starts_with(WARNINGS_PREFIX))
        return std::nullopt;
    auto const rest = path.substr(WARNINGS_PREFIX.size());
    if (rest.size() <= 3 || !rest.ends_with(".md"))
        return std::nullopt;
    if (rest.find("..") != std::string_view::npos || rest.find_first_of("/\\?#") != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

std::expected<std::map<std::string, std::string>, std::string> decode_manifest(std::string_view body)
{
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(body);
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
    std::map<std::string, std::string> mods;
    nlohmann::json const* entries = nullptr;
    if (document.is_object()) {
        auto it = document.find("mods");
        if (it == document.end())
            return mods;
        entries = &*it;
    } else if (document.is_array()) {
        if (document.empty())
            return mods;
        entries = &document.front();
    } else {
        return std::unexpected(std::string("invalid type: expected struct Manifest"));
    }
    if (!entries->is_object())
        return std::unexpected(std::string("invalid type: `mods` must be a map"));
    for (auto const& [key, entry] : entries->items()) {
        nlohmann::json const* message = &entry;
        if (entry.is_object()) {
            auto it = entry.find("message");
            if (it == entry.end())
                return std::unexpected(fmt::format("missing field `message` in `{}`", key));
            message = &*it;
        } else if (entry.is_array()) {
            if (entry.empty())
                return std::unexpected(fmt::format("missing field `message` in `{}`", key));
            message = &entry.front();
        }
        if (!message->is_string())
            return std::unexpected(fmt::format("invalid type: the warning path of `{}` must be a string", key));
        mods[key] = message->get<std::string>();
    }
    return mods;
}

korvel_common::Task<CoreResult<std::map<std::string, std::string>>> fetch_disable_warnings(CoreFolders folders,
                                                                                           settings::ApiConfig config,
                                                                                           FetchCached fetch)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "fetch_disable_warnings");
    if (folders.root.empty())
        co_return std::unexpected(CoreError::paths());
    auto const caches = folders.caches_dir();
    auto manifest_fetch = fetch(config.data_host_url + "/korvel/bundles/disable-warnings.json", caches / "disable-warnings.json");
    auto manifest_body = co_await std::move(manifest_fetch);
    if (!manifest_body)
        co_return std::unexpected(std::move(manifest_body).error());
    if (!*manifest_body)
        co_return std::unexpected(CoreError::invalid_settings_profile("disable warnings are unavailable and not cached"));
    auto manifest = decode_manifest(**manifest_body);
    if (!manifest) {
        auto failure = std::make_shared<DecodeFailure>(manifest.error(), **manifest_body);
        co_return std::unexpected(CoreError::carrying(CoreError::Kind::RequestError, std::move(failure)));
    }

    // Each document is fetched once, however many mods share it.
    std::set<std::string> paths;
    for (auto const& [key, path] : *manifest)
        paths.insert(path);
    std::map<std::string, std::string> texts;
    for (auto const& path : paths) {
        auto const file_name = warning_file_name(path);
        if (!file_name) {
            KORVEL_WARN(TARGET, fmt::format("ignoring disable warning outside {}", WARNINGS_PREFIX), {"path", path});
            continue;
        }
        auto document_fetch = fetch(config.data_host_url + path, caches / "disable-warnings" / *file_name);
        auto body = co_await std::move(document_fetch);
        if (!body) {
            KORVEL_WARN(TARGET, "failed to fetch disable warning", {"path", path}, {"err", body.error().display()});
            continue;
        }
        if (!*body) {
            KORVEL_WARN(TARGET, "disable warning is unavailable and not cached", {"path", path});
            continue;
        }
        auto text = settings::trim_unicode(korvel_common::paths::to_utf8_lossy(**body));
        if (!text.empty())
            texts[path] = std::move(text);
    }

    std::map<std::string, std::string> warnings;
    for (auto const& [key, path] : *manifest) {
        if (auto it = texts.find(path); it != texts.end())
            warnings[key] = it->second;
    }
    co_return warnings;
}

} // namespace korvel_core::disable_warnings
