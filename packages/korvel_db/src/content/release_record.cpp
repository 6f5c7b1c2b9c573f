#include "korvel_db/content/release_record.hpp"

#include "korvel_db/dao/artifact.hpp"
#include "korvel_db/dao/provider_release.hpp"
#include "korvel_db/pool.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

namespace korvel_db::content {

namespace {

using dao::artifact::ProviderRelease;

std::expected<std::string, ContentError> strings_json(std::vector<std::string> const& texts)
{
    try {
        return nlohmann::json(texts).dump();
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(ContentError::json(error.what()));
    }
}

std::vector<std::string> loader_names(std::vector<GameLoader> const& loaders)
{
    std::vector<std::string> names;
    names.reserve(loaders.size());
    for (auto loader : loaders)
        names.emplace_back(loader_name(loader));
    return names;
}

// A JSON array of strings, or none: bad JSON, text after it, or an element
// that is not a string.
std::optional<std::vector<std::string>> decode_strings(std::string const& text)
{
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(document.size());
    for (auto const& element : document) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::vector<GameLoader> decode_loaders(std::string const& text)
{
    auto names = decode_strings(text);
    if (!names)
        return {};
    std::vector<GameLoader> loaders;
    loaders.reserve(names->size());
    for (auto const& name : *names) {
        auto loader = loader_from_name(name);
        // One unknown name spoils the whole list.
        if (!loader)
            return {};
        loaders.push_back(*loader);
    }
    return loaders;
}

} // namespace

Task<std::expected<void, ContentError>> record_release_with_dependencies(Pool const& pool, std::int64_t provider,
                                                                         std::string project_id, std::string hash,
                                                                         PackageVersion version)
{
    auto game_versions = strings_json(version.game_versions);
    if (!game_versions)
        co_return std::unexpected(std::move(game_versions).error());
    auto loaders = strings_json(loader_names(version.loaders));
    if (!loaders)
        co_return std::unexpected(std::move(loaders).error());

    ProviderRelease release{provider,
                            project_id,
                            version.id,
                            std::move(hash),
                            version.name,
                            version.version_number,
                            time_text::format_utc(version.date_published),
                            std::move(*game_versions),
                            std::move(*loaders)};
    auto stored = co_await dao::artifact::upsert_provider_release(pool, std::move(release));
    if (!stored)
        co_return std::unexpected(ContentError(std::move(stored).error()));

    auto recorded = co_await dao::artifact::record_release_dependencies(pool, provider, std::move(project_id),
                                                                         std::move(version.id),
                                                                         std::move(version.dependencies));
    if (!recorded)
        co_return std::unexpected(ContentError(std::move(recorded).error()));
    co_return std::expected<void, ContentError>{};
}

Task<std::optional<PackageVersion>> cached_version_detail(Pool const& pool,
                                                          std::optional<std::filesystem::path> data_root,
                                                          std::int64_t provider, std::string project_id,
                                                          std::string version_id, time_text::UtcTime now)
{
    auto release = co_await dao::artifact::get_provider_release(pool, provider, project_id, version_id);
    if (!release || !*release)
        co_return std::nullopt;
    auto artifact = co_await dao::artifact::get_artifact(pool, (*release)->hash);
    if (!artifact || !*artifact)
        co_return std::nullopt;
    if (!data_root)
        co_return std::nullopt;

    // Joining keeps a whole stored path whole.
    auto stat_file = [file = *data_root / (*artifact)->path]() {
        std::error_code error;
        [[maybe_unused]] auto status = std::filesystem::status(file, error);
        return !error;
    };
    auto present = co_await korvel_common::run_blocking(std::move(stat_file));
    if (!present || !*present)
        co_return std::nullopt;

    std::vector<VersionDependency> dependencies;
    auto rows = co_await dao::artifact::list_release_dependencies(pool, provider, project_id, version_id);
    if (rows) {
        for (auto const& row : *rows) {
            auto kind = dao::artifact::parse_dependency_kind(row.kind);
            if (!kind)
                continue;
            VersionDependency dependency;
            if (!row.dependency_project_id.empty())
                dependency.project_id = row.dependency_project_id;
            if (!row.dependency_version_id.empty())
                dependency.version_id = row.dependency_version_id;
            dependency.kind = *kind;
            dependencies.push_back(std::move(dependency));
        }
    }

    auto const& stored = **release;
    auto const& file = **artifact;
    std::optional<time_text::UtcTime> published;
    if (stored.published_at)
        published = time_text::parse(*stored.published_at);

    PackageVersion version;
    version.id = std::move(version_id);
    version.project_id = std::move(project_id);
    version.name = stored.display_name;
    version.version_number = stored.display_version;
    version.game_versions = decode_strings(stored.mc_versions).value_or(std::vector<std::string>{});
    version.loaders = decode_loaders(stored.mc_loaders);
    version.files.push_back(VersionFile{stored.hash, "", file.file_name, file.size_bytes.value_or(0), true});
    version.dependencies = std::move(dependencies);
    version.downloads = 0;
    version.date_published = published.value_or(now);
    co_return version;
}

Task<std::optional<PackageVersion>> cached_version_detail(Pool const& pool,
                                                          std::optional<std::filesystem::path> data_root,
                                                          std::int64_t provider, std::string project_id,
                                                          std::string version_id)
{
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    co_return co_await cached_version_detail(pool, std::move(data_root), provider, std::move(project_id),
                                             std::move(version_id), now);
}

} // namespace korvel_db::content
