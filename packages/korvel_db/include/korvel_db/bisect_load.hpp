#pragma once

// Loading a stored problem-mod search into its working state. The caller (the
// search) reads the stored records with read_search, lists what is linked
// into the cluster now, and hands both to assemble, which fills in the names
// of mods stored without one (writing them back) and works out which mods
// left the cluster and which enabled mods joined it.

#include "korvel_db/dao/cluster_bisect.hpp"
#include "korvel_db/sql_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::bisect_load {

enum class PendingExit : std::uint8_t { None = 0, Exited = 1, Crashed = 2 };
// 1 and 2 are the two exits; every other stored value means none.
PendingExit pending_exit_from_code(std::int64_t code);

// What the search reads of one item linked into the cluster.
struct LinkedItem {
    std::string hash;
    bool enabled = false;
    std::int64_t content_type = 0;
    std::string file_name;
};

struct StoredSearch {
    dao::cluster_bisect::BisectSessionRow session;
    std::vector<dao::cluster_bisect::BisectModRow> mods;
    std::vector<dao::cluster_bisect::BisectEdgeRow> edges;
    std::vector<dao::cluster_bisect::BisectSuggestionRow> suggestions;
};

struct Edge {
    std::string from_hash;
    std::string to_hash;
    dao::cluster_bisect::BisectEdgeKind kind;
    bool operator==(Edge const&) const = default;
};

struct Suggestion {
    std::optional<std::string> from_hash;
    std::string to_hash;
    bool operator==(Suggestion const&) const = default;
};

struct BisectSession {
    std::int64_t round = 0;
    PendingExit pending_exit = PendingExit::None;
    std::optional<std::string> retry_note;
    bool confirmed = false;
    bool finishing = false;
    // The mods in ascending hash order; the per-mod lists follow this order.
    std::vector<std::string> hashes;
    std::vector<std::optional<std::int64_t>> cleared_rounds;
    std::vector<std::optional<std::int64_t>> pinned_rounds;
    std::vector<bool> disable_on_finish;
    // Positions in `hashes` of the mods on for the current test launch.
    std::set<std::size_t> testing;
    std::vector<Edge> edges;
    std::vector<Suggestion> suggestions;
    // The linked mods (content type Mod) by hash: positions in the caller's item list.
    std::map<std::string, std::size_t> content;
    std::map<std::string, std::string> names;
    // Mods of the search no longer linked, in mod order: their name, else their hash.
    std::vector<std::string> removed;
    // Enabled linked mods that are not part of the search, names in byte order.
    std::vector<std::string> joined;
};

// Display names for some of the caller's items (by position); may leave some out.
using ResolveNames =
    std::function<korvel_common::Task<std::map<std::string, std::string>>(std::vector<std::size_t> const& items)>;

// The session, mods, edges and suggestions; none (after one query) when the cluster has no search.
korvel_common::Task<std::expected<std::optional<StoredSearch>, SqlError>> read_search(Pool const& pool,
                                                                                     std::int64_t cluster_id);

// Never fails: a failure to store filled-in names is logged as a warning and
// the names are still returned.
korvel_common::Task<BisectSession> assemble(Pool const& pool, std::int64_t cluster_id, StoredSearch stored,
                                            std::span<LinkedItem const> items, ResolveNames resolve);

} // namespace korvel_db::bisect_load
