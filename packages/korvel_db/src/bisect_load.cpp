#include "korvel_db/bisect_load.hpp"

#include "korvel_db/codes.hpp"
#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>

#include <algorithm>

namespace korvel_db::bisect_load {

namespace bisect = dao::cluster_bisect;

PendingExit pending_exit_from_code(std::int64_t code)
{
    if (code == 1)
        return PendingExit::Exited;
    if (code == 2)
        return PendingExit::Crashed;
    return PendingExit::None;
}

korvel_common::Task<std::expected<std::optional<StoredSearch>, SqlError>> read_search(Pool const& pool,
                                                                                     std::int64_t cluster_id)
{
    auto session = co_await bisect::get_session(pool, cluster_id);
    if (!session)
        co_return std::unexpected(std::move(session).error());
    if (!*session)
        co_return std::optional<StoredSearch>{};
    StoredSearch stored;
    stored.session = std::move(**session);
    auto mods = co_await bisect::list_mods(pool, cluster_id);
    if (!mods)
        co_return std::unexpected(std::move(mods).error());
    stored.mods = std::move(*mods);
    auto edges = co_await bisect::list_edges(pool, cluster_id);
    if (!edges)
        co_return std::unexpected(std::move(edges).error());
    stored.edges = std::move(*edges);
    auto suggestions = co_await bisect::list_suggestions(pool, cluster_id);
    if (!suggestions)
        co_return std::unexpected(std::move(suggestions).error());
    stored.suggestions = std::move(*suggestions);
    co_return std::optional<StoredSearch>(std::move(stored));
}

korvel_common::Task<BisectSession> assemble(Pool const& pool, std::int64_t cluster_id, StoredSearch stored,
                                            std::span<LinkedItem const> items, ResolveNames resolve)
{
    BisectSession result;
    result.round = stored.session.round;
    result.pending_exit = pending_exit_from_code(stored.session.pending_exit);
    result.retry_note = stored.session.retry_note;
    result.confirmed = stored.session.confirmed != 0;
    result.finishing = stored.session.finishing != 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].content_type == code(ContentType::Mod))
            result.content[items[i].hash] = i;
    }
    std::set<std::string> search_hashes;
    std::vector<std::size_t> to_name;
    for (std::size_t position = 0; position < stored.mods.size(); ++position) {
        auto const& mod = stored.mods[position];
        result.hashes.push_back(mod.hash);
        search_hashes.insert(mod.hash);
        result.cleared_rounds.push_back(mod.cleared_round);
        result.pinned_rounds.push_back(mod.pinned_round);
        result.disable_on_finish.push_back(mod.disable_on_finish != 0);
        if (mod.testing != 0)
            result.testing.insert(position);
        if (mod.name) {
            result.names[mod.hash] = *mod.name;
        } else if (auto linked = result.content.find(mod.hash); linked != result.content.end()) {
            to_name.push_back(linked->second);
        }
    }
    for (auto const& edge : stored.edges)
        result.edges.push_back(Edge{edge.from_hash, edge.to_hash, bisect::edge_kind_from_code(edge.kind)});
    for (auto const& suggestion : stored.suggestions)
        result.suggestions.push_back(Suggestion{suggestion.from_hash, suggestion.to_hash});

    if (!to_name.empty()) {
        auto resolved = co_await resolve(to_name);
        bisect::ModNames pairs(resolved.begin(), resolved.end());
        auto stored_names = co_await bisect::set_mod_names(pool, cluster_id, pairs);
        if (!stored_names)
            KORVEL_WARN("korvel_core::bisect", "could not save mod names for the search",
                        {"cluster_id", std::to_string(cluster_id)}, {"error", stored_names.error().display()});
        for (auto& [hash, name] : resolved)
            result.names[hash] = std::move(name);
    }

    for (auto const& hash : result.hashes) {
        if (result.content.contains(hash))
            continue;
        auto named = result.names.find(hash);
        result.removed.push_back(named != result.names.end() ? named->second : hash);
    }

    std::vector<std::size_t> joined;
    for (auto const& [hash, index] : result.content) {
        if (items[index].enabled && !search_hashes.contains(hash))
            joined.push_back(index);
    }
    if (!joined.empty()) {
        auto resolved = co_await resolve(joined);
        for (auto index : joined) {
            auto named = resolved.find(items[index].hash);
            result.joined.push_back(named != resolved.end() ? named->second : items[index].file_name);
        }
        std::sort(result.joined.begin(), result.joined.end());
    }
    co_return result;
}

} // namespace korvel_db::bisect_load
