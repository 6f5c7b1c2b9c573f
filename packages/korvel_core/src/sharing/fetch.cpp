#include "korvel_core/sharing/fetch.hpp"

#include "korvel_core/sharing/http_store.hpp"
#include "korvel_core/sharing/limits.hpp"
#include "korvel_core/sharing/local_store.hpp"
#include "korvel_core/sharing/payload.hpp"
#include "korvel_core/state/state.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <vellaio/file/atomic.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/rename.hpp>

#include <cstdlib>

namespace korvel_core::sharing {

namespace file = vellaio::file;
using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_core::sharing";

// The steps that run once the scratch file may exist; the caller removes it on failure.
korvel_common::Task<CoreResult<FetchedShare>> download_and_verify(ShareStore& store, ShareCode code, Path final_path,
                                                                  Path scratch)
{
    auto downloaded = co_await store.download(code, scratch);
    if (!downloaded)
        co_return std::unexpected(to_core_error(std::move(downloaded).error()));
    auto limits = check_share_limits(downloaded->meta);
    if (!limits)
        co_return std::unexpected(to_core_error(std::move(limits).error()));
    CO_TRY_ASSIGN(cluster, co_await inspect_payload(scratch, downloaded->meta));
    auto renamed = co_await file::rename(scratch, final_path);
    if (!renamed)
        co_return std::unexpected(CoreError(std::move(renamed).error()));
    FetchedShare fetched{std::move(final_path), std::move(*downloaded), std::move(cluster)};
    co_return fetched;
}

} // namespace

ShareStoreHandle share_store(korvel_net::service::HttpService http, std::string api_base)
{
    char const* folder = std::getenv(SHARE_DIR_VARIABLE);
    if (folder != nullptr && *folder != '\0')
        return std::make_shared<LocalShareStore>(Path(folder));
    return std::make_shared<HttpShareStore>(std::move(http), std::move(api_base));
}

Path incoming_dir(CoreFolders const& folders) { return folders.root / "shares" / "incoming"; }

korvel_common::Task<CoreResult<FetchedShare>> fetch_share_into(ShareStoreHandle store, std::string input, Path dir,
                                                               ShareLinks links)
{
    KORVEL_SPAN(Level::Info, TARGET, "fetch_share_into", {"input", input}, {"dir", korvel_common::paths::display(dir)});

    auto code = ShareCode::from_input(input, links);
    if (!code)
        co_return std::unexpected(to_core_error(SharingError::InvalidCode{}));

    auto described = co_await store->record(*code);
    if (!described)
        co_return std::unexpected(to_core_error(std::move(described).error()));
    auto limits = check_share_limits(described->meta);
    if (!limits)
        co_return std::unexpected(to_core_error(std::move(limits).error()));

    auto created = co_await file::create_dir_all(dir);
    if (!created)
        co_return std::unexpected(CoreError(std::move(created).error()));

    auto final_path = dir / (code->stored() + ".mrpack");
    auto scratch = file::scratch_path_for(final_path);
    auto fetched = co_await download_and_verify(*store, *code, final_path, scratch);
    if (!fetched) {
        // Whatever the download left is not a verified payload; a missing
        // scratch file (the download failed before creating it) is fine.
        auto removed = co_await file::remove_file(scratch);
        (void)removed;
        co_return std::unexpected(std::move(fetched).error());
    }

    KORVEL_INFO(TARGET, "fetched a shared instance", {"code", code->display()}, {"name", fetched->info.meta.name},
                {"revision", std::to_string(fetched->info.revision)});
    co_return std::move(*fetched);
}

korvel_common::Task<CoreResult<FetchedShare>> fetch_share(std::string input)
{
    CO_TRY_ASSIGN(state, state::State::get());
    auto http = state->services().get<korvel_net::service::HttpService>();
    if (!http)
        co_return std::unexpected(CoreError::not_initialized());
    auto store = share_store(*http, state->api_config().current()->gild_endpoint);

    KORVEL_SPAN(Level::Info, TARGET, "fetch_share", {"input", input});
    auto dir = incoming_dir(state->folders());
    co_return co_await fetch_share_into(std::move(store), std::move(input), std::move(dir));
}

} // namespace korvel_core::sharing
