#include "korvel_db/content/bundle_publish.hpp"

#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <filesystem>
#include <system_error>

namespace korvel_db::content {

namespace {

constexpr std::string_view TARGET = "korvel_content::bundles::manager";

namespace paths = korvel_common::paths;

// Relative to the data folder when the archive lies inside it, else the whole
// path; undecodable characters replaced, separators as the platform writes them.
std::string disk_path_text(std::filesystem::path const& final_path, std::filesystem::path const& data_root)
{
    if (paths::starts_with(final_path, data_root) && !paths::components_equal(final_path, data_root))
        return paths::display(final_path.lexically_relative(data_root));
    return paths::display(final_path);
}

} // namespace

Task<std::expected<dao::bundle::BundleRow, ContentError>> publish_bundle(Pool const& pool, StagedBundle staged,
                                                                         std::optional<std::filesystem::path> data_root,
                                                                         time_text::UtcTime now)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, TARGET, "publish_bundle", {"remote_path", staged.remote_path});

    if (staged.staging_path) {
        auto move = [from = *staged.staging_path, to = staged.final_path]() -> std::expected<void, ContentError> {
            std::error_code error;
            std::filesystem::rename(from, to, error);
            if (error)
                return std::unexpected(ContentError(korvel_common::IoError::from_os(error.value())));
            return {};
        };
        auto moved = co_await korvel_common::run_blocking(std::move(move));
        if (!moved)
            co_return std::unexpected(ContentError(std::move(moved).error()));
        if (!*moved)
            co_return std::unexpected(std::move(*moved).error());
    }

    if (!data_root)
        co_return std::unexpected(ContentError::paths());

    dao::bundle::BundleRow row;
    row.remote_path = std::move(staged.remote_path);
    row.mc_version = std::move(staged.mc_version);
    row.mc_loader = code(staged.loader);
    row.file_name = std::move(staged.file_name);
    row.name = std::move(staged.name);
    row.version_id = std::move(staged.version_id);
    row.category = std::move(staged.category);
    row.loader_version = std::move(staged.loader_version);
    row.disk_path = disk_path_text(staged.final_path, *data_root);
    // Publishing shows an archive the sync had hidden again.
    row.hidden = 0;
    row.etag = std::move(staged.etag);
    row.synced_at = time_text::format_utc(now);

    auto stored = co_await dao::bundle::upsert_bundle(pool, std::move(row));
    if (!stored)
        co_return std::unexpected(ContentError(std::move(stored).error()));
    co_return std::move(*stored);
}

Task<std::expected<dao::bundle::BundleRow, ContentError>> publish_bundle(Pool const& pool, StagedBundle staged,
                                                                         std::optional<std::filesystem::path> data_root)
{
    auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    co_return co_await publish_bundle(pool, std::move(staged), std::move(data_root), now);
}

} // namespace korvel_db::content
