#include "korvel_mc/error.hpp"

#include <korvel_common/paths.hpp>

#include <fmt/format.h>

namespace korvel_mc {

namespace {

template<typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

using korvel_common::debug_quote;
using quorvane::api::modded::debug_name;

} // namespace

korvel_common::GameLoader to_common(GameLoader loader)
{
    return static_cast<korvel_common::GameLoader>(static_cast<std::uint8_t>(loader));
}

std::expected<void, PolicyError> ensure_supported_game(std::string_view version, GameLoader loader)
{
    return korvel_common::ensure_supported_game(version, to_common(loader));
}

std::expected<void, PolicyError> ensure_supported_version(std::string_view version)
{
    return ensure_supported_game(version, GameLoader::Vanilla);
}

std::string RequestError::display() const
{
    return std::visit(Overloaded{
                          [](HttpStatus const& e) { return fmt::format("HTTP {} from {}: {}", e.status, e.url, e.snippet); },
                          [](DeserializeError const& e) {
                              return fmt::format("Failed to parse {} from {} (HTTP {}): {}; body starts: {}", e.type_name,
                                                 e.url, e.status, e.source.to_string(), e.snippet);
                          },
                          [](InvalidHeaderValue const&) {
                              return std::string("Invalid HTTP header value: failed to parse header value");
                          },
                          [](Transport const& e) { return e.error ? e.error->display() : std::string("transport error"); },
                      },
                      m_value);
}

std::string RequestError::debug() const
{
    return std::visit(
        Overloaded{
            [](HttpStatus const& e) {
                return fmt::format("HttpStatus {{ url: {}, status: {}, snippet: {} }}", debug_quote(e.url), e.status,
                                   debug_quote(e.snippet));
            },
            [](DeserializeError const& e) {
                return fmt::format("DeserializeError {{ source: {}, type_name: {}, url: {}, status: {}, snippet: {} }}",
                                   debug_quote(e.source.to_string()), debug_quote(e.type_name), debug_quote(e.url),
                                   e.status, debug_quote(e.snippet));
            },
            [](InvalidHeaderValue const&) { return std::string("InvalidHeaderValue"); },
            [](Transport const& e) {
                return fmt::format("TransportError({})", e.error ? e.error->debug() : std::string("None"));
            },
        },
        m_value);
}

korvel_common::Error const* RequestError::cause() const
{
    if (auto const* transport = as<Transport>())
        return transport->error.get();
    return nullptr;
}

std::string body_excerpt(std::string_view body)
{
    if (body.empty())
        return "<empty body>";
    auto text = korvel_common::paths::to_utf8_lossy(body);
    std::string joined;
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !is_space(text[i]))
            ++i;
        if (i > start) {
            if (!joined.empty())
                joined += ' ';
            joined.append(text, start, i - start);
        }
    }
    if (joined.empty())
        return "<non-text body>";
    constexpr std::size_t LIMIT = 240;
    if (joined.size() > LIMIT) {
        std::size_t cut = LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80)
            --cut;
        joined.resize(cut);
        joined += "...";
    }
    return joined;
}

std::string MinecraftError::display() const
{
    return std::visit(
        Overloaded{
            [](Policy const& e) { return e.error.display(); },
            [](NoClientDownload const& e) { return fmt::format("no client download exists for version {}", e.version); },
            [](LibraryPath const& e) { return fmt::format("failed to resolve library artifact path for {}", e.library); },
            [](MissingLibrary const& e) {
                return fmt::format(
                    "library {} is missing from the install; the game cannot start without it (expected at {})",
                    e.library, e.path);
            },
            [](InvalidVersion const& e) { return fmt::format("invalid game version {}", e.version); },
            [](FetchError const&) { return std::string("failed to fetch metadata"); },
            [](NotModdedManifest const& e) { return fmt::format("loader {} does not use a modded manifest", e.loader); },
            [](NotVanillaManifest const& e) { return fmt::format("loader {} does not use a vanilla manifest", e.loader); },
            [](NoMatchingLoader const&) { return std::string("no matching loader found"); },
            [](RequestedLoaderVersionNotFound const& e) {
                return fmt::format("requested loader version '{}' was not found", e.requested);
            },
            [](NoMatchingVersion const& e) { return fmt::format("{} has no build for Minecraft {}", e.loader, e.version); },
            [](NoNativesForPlatform const& e) {
                return fmt::format("{} ships no native libraries for {}; this platform is not supported by this version",
                                   e.version, e.platform);
            },
            [](IncompleteInstallCancelled const& e) {
                return fmt::format("cancelled: {} file(s) could not be downloaded", e.failed);
            },
            [](Minecraft const& e) { return fmt::format("minecraft: {}", e.message); },
            [](MinecraftStatus const& e) { return fmt::format("minecraft returned HTTP {}: {}", e.status, e.body); },
            [](ParseError const& e) { return fmt::format("failed to parse metadata: {}", e.error.to_string()); },
            [](Request const& e) { return e.error.display(); },
            [](Io const& e) { return e.error.display(); },
            [](StdIo const& e) { return e.error.display(); },
            [](Paths const&) { return std::string("Could not resolve launcher data directory"); },
            [](Url const& e) { return fmt::format("Invalid URL: {}", e.kind); },
        },
        m_value);
}

std::string MinecraftError::debug() const
{
    return std::visit(
        Overloaded{
            [](Policy const& e) { return fmt::format("Policy({})", e.error.debug()); },
            [](NoClientDownload const& e) { return fmt::format("NoClientDownload({})", debug_quote(e.version)); },
            [](LibraryPath const& e) { return fmt::format("LibraryPath({})", debug_quote(e.library)); },
            [](MissingLibrary const& e) {
                return fmt::format("MissingLibrary {{ library: {}, path: {} }}", debug_quote(e.library),
                                   debug_quote(e.path));
            },
            [](InvalidVersion const& e) { return fmt::format("InvalidVersion({})", debug_quote(e.version)); },
            [](FetchError const&) { return std::string("FetchError"); },
            [](NotModdedManifest const& e) { return fmt::format("NotModdedManifest({})", debug_name(e.loader)); },
            [](NotVanillaManifest const& e) { return fmt::format("NotVanillaManifest({})", debug_name(e.loader)); },
            [](NoMatchingLoader const&) { return std::string("NoMatchingLoader"); },
            [](RequestedLoaderVersionNotFound const& e) {
                return fmt::format("RequestedLoaderVersionNotFound {{ requested: {} }}", debug_quote(e.requested));
            },
            [](NoMatchingVersion const& e) {
                return fmt::format("NoMatchingVersion {{ loader: {}, version: {} }}", debug_name(e.loader),
                                   debug_quote(e.version));
            },
            [](NoNativesForPlatform const& e) {
                return fmt::format("NoNativesForPlatform {{ version: {}, platform: {} }}", debug_quote(e.version),
                                   debug_quote(e.platform));
            },
            [](IncompleteInstallCancelled const& e) {
                return fmt::format("IncompleteInstallCancelled {{ failed: {} }}", e.failed);
            },
            [](Minecraft const& e) { return fmt::format("Minecraft({})", debug_quote(e.message)); },
            [](MinecraftStatus const& e) {
                return fmt::format("MinecraftStatus {{ status: {}, body: {} }}", e.status, debug_quote(e.body));
            },
            [](ParseError const& e) { return fmt::format("ParseError({})", debug_quote(e.error.to_string())); },
            [](Request const& e) { return fmt::format("Request({})", e.error.debug()); },
            [](Io const& e) { return fmt::format("Io({})", e.error.debug()); },
            [](StdIo const& e) { return fmt::format("StdIo({})", e.error.debug()); },
            [](Paths const&) { return std::string("Paths(DataDirUnavailable)"); },
            [](Url const& e) { return fmt::format("Url({})", debug_quote(e.kind)); },
        },
        m_value);
}

korvel_common::Error const* MinecraftError::cause() const
{
    if (auto const* e = as<Request>())
        return &e->error;
    if (auto const* e = as<Io>())
        return &e->error;
    if (auto const* e = as<StdIo>())
        return &e->error;
    if (auto const* e = as<Policy>())
        return &e->error;
    return nullptr;
}

} // namespace korvel_mc
