#pragma once

// The provider-neutral project record that both content providers fill and
// every caller reads, so that no caller sees a service's own documents.

#include "korvel_content/packages/content_type.hpp"
#include "korvel_content/packages/instant.hpp"
#include "korvel_content/packages/provider_kind.hpp"

#include <quorvane/api/modded/game_loader.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvel_content::packages::provider {

// The long description as markdown, or the address it can be read from.
struct ProjectBody {
    struct Markdown {
        std::string text;
        bool operator==(Markdown const&) const = default;
    };
    struct Url {
        std::string address;
        bool operator==(Url const&) const = default;
    };
    std::variant<Markdown, Url> value = Markdown {};

    bool operator==(ProjectBody const&) const = default;
};

struct ProjectAuthor {
    std::string name;
    std::string role;
    std::optional<std::string> url;
    std::optional<std::string> avatar_url;

    bool operator==(ProjectAuthor const&) const = default;
};

// A labelled outside link ("Website", "Source", "Issues", "Wiki", ...).
struct ProjectLink {
    std::string label;
    std::string url;

    bool operator==(ProjectLink const&) const = default;
};

struct GalleryImage {
    std::string url;
    std::optional<std::string> thumbnail_url;
    std::optional<std::string> title;
    bool featured = false;

    bool operator==(GalleryImage const&) const = default;
};

struct PackageProject {
    ProjectBody body;
    std::string id;
    std::string slug;
    std::string title;
    std::string description;
    // Empty when unknown.
    std::string author;
    std::vector<ProjectAuthor> authors;
    std::vector<GalleryImage> gallery;
    // In the order the provider filled them.
    std::vector<ProjectLink> links;
    std::vector<std::string> game_versions;
    std::vector<quorvane::api::modded::GameLoader> loaders;
    std::optional<std::string> license;
    std::optional<std::string> icon_url;
    std::uint64_t downloads = 0;
    Instant published {};
    Instant updated {};
    ProviderKind provider = ProviderKind::Modrinth;
    ContentType content_type = ContentType::Mod;

    bool operator==(PackageProject const&) const = default;
};

} // namespace korvel_content::packages::provider
