#include "internal.hpp"

#include <korvel_common/log.hpp>
#include <vellaio/file/dir.hpp>
#include <vellaio/file/metadata.hpp>
#include <vellaio/file/read.hpp>

#include <nlohmann/json.hpp>

#include <mutex>

namespace korvel_core::relocate::detail {

namespace {

constexpr std::string_view MANIFEST_TARGET = "korvel_core::relocate::ledger";
constexpr std::int64_t MANIFEST_VERSION = 1;
// A ledger lists the files of one game folder; far below this.
constexpr std::uint64_t LEDGER_READ_LIMIT = 64ULL << 20;

std::mutex g_hook_mutex;
MoveStepHook g_hook;

} // namespace

void reach_step(std::string_view step)
{
    MoveStepHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    if (hook)
        hook(step);
}

Task<std::optional<Ledger>> read_ledger(Path folder, std::string name)
{
    auto bytes = co_await vellaio::file::read(folder / name, LEDGER_READ_LIMIT);
    if (!bytes)
        co_return std::nullopt;
    Ledger ledger;
    try {
        auto const document = nlohmann::json::parse(bytes->begin(), bytes->end());
        auto const& version = document.at("version");
        if (!version.is_number_integer() || version.get<std::int64_t>() != MANIFEST_VERSION) {
            KORVEL_WARN(MANIFEST_TARGET, "ignoring materialized manifest written by a different launcher version");
            co_return std::nullopt;
        }
        for (auto const& entry : document.at("entries"))
            ledger.paths.push_back(entry.at("path").get<std::string>());
    } catch (nlohmann::json::exception const& error) {
        KORVEL_WARN(MANIFEST_TARGET, "materialized manifest is unreadable; ignoring", {"err", error.what()});
        co_return std::nullopt;
    }
    co_return ledger;
}

Task<vellaio::Result<void>> remove_link(Path path)
{
    auto examined = co_await vellaio::file::symlink_metadata(path);
    if (!examined)
        co_return vellaio::Result<void>();
    co_return co_await vellaio::file::remove_file(std::move(path));
}

} // namespace korvel_core::relocate::detail

namespace korvel_core::relocate {

void set_move_step_hook(MoveStepHook hook)
{
    std::lock_guard lock(detail::g_hook_mutex);
    detail::g_hook = std::move(hook);
}

} // namespace korvel_core::relocate
