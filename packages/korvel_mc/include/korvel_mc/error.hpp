#pragma once

// MinecraftError: the one error of game metadata and game install. Each variant
// has one fixed Display text; a variant that wraps a lower layer's error shows
// that error's text unchanged, and none names the operation that failed.

#include "korvel_mc/request_error.hpp"

#include <quorvane/api/modded/game_loader.hpp>
#include <quorvane/json/strict_reader.hpp>

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_common/supported_game.hpp>
#include <korvel_common/variant_access.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace korvel_mc {

using quorvane::api::modded::GameLoader;

// The supported-game refusal (this launcher plays 1.8.9 with Vanilla or Forge only), owned by the core package.
using PolicyError = korvel_common::UnsupportedGame;

// The data folder cannot be resolved (not set up yet).
struct DataDirUnavailable {
    bool operator==(DataDirUnavailable const&) const = default;
};

class MinecraftError final : public korvel_common::Error, public korvel_common::VariantAccess<MinecraftError> {
public:
    struct Policy {
        PolicyError error;
    };
    struct NoClientDownload {
        std::string version;
    };
    struct LibraryPath {
        std::string library;
    };
    struct MissingLibrary {
        std::string library;
        std::string path;
    };
    struct InvalidVersion {
        std::string version;
    };
    struct FetchError {};
    struct NotModdedManifest {
        GameLoader loader = GameLoader::Vanilla;
    };
    struct NotVanillaManifest {
        GameLoader loader = GameLoader::Vanilla;
    };
    struct NoMatchingLoader {};
    struct RequestedLoaderVersionNotFound {
        std::string requested;
    };
    struct NoMatchingVersion {
        GameLoader loader = GameLoader::Vanilla;
        std::string version;
    };
    struct NoNativesForPlatform {
        std::string version;
        std::string platform;
    };
    struct IncompleteInstallCancelled {
        std::uint64_t failed = 0;
    };
    struct Minecraft {
        std::string message;
    };
    struct MinecraftStatus {
        std::uint16_t status = 0;
        std::string body;
    };
    struct ParseError {
        quorvane::json::DecodeError error;
    };
    struct Request {
        RequestError error;
    };
    struct Io {
        vellaio::VellaIOError error;
    };
    struct StdIo {
        korvel_common::IoError error;
    };
    struct Paths {
        DataDirUnavailable error;
    };
    struct Url {
        std::string kind;
    };
    using Variant = std::variant<Policy, NoClientDownload, LibraryPath, MissingLibrary, InvalidVersion, FetchError,
                                 NotModdedManifest, NotVanillaManifest, NoMatchingLoader,
                                 RequestedLoaderVersionNotFound, NoMatchingVersion, NoNativesForPlatform,
                                 IncompleteInstallCancelled, Minecraft, MinecraftStatus, ParseError, Request, Io,
                                 StdIo, Paths, Url>;

    template<typename V>
        requires std::constructible_from<Variant, V>
    MinecraftError(V value) : m_value(std::move(value))
    {}
    // Lower errors convert into their variants whole.
    MinecraftError(PolicyError error) : m_value(Policy{std::move(error)}) {}
    MinecraftError(RequestError error) : m_value(Request{std::move(error)}) {}
    MinecraftError(vellaio::VellaIOError error) : m_value(Io{std::move(error)}) {}
    MinecraftError(korvel_common::IoError error) : m_value(StdIo{std::move(error)}) {}
    MinecraftError(DataDirUnavailable error) : m_value(Paths{error}) {}
    MinecraftError(quorvane::json::DecodeError error) : m_value(ParseError{std::move(error)}) {}

    Variant const& value() const { return m_value; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    Variant m_value;
};

template<typename T>
using McResult = std::expected<T, MinecraftError>;

// The same loader in the core package's terms (the stored numbers agree).
korvel_common::GameLoader to_common(GameLoader loader);

// The supported-game check of the core package: exactly "1.8.9" with Vanilla or Forge.
std::expected<void, PolicyError> ensure_supported_game(std::string_view version, GameLoader loader);
// The version alone; a refusal carries the version and Vanilla.
std::expected<void, PolicyError> ensure_supported_version(std::string_view version);

} // namespace korvel_mc
