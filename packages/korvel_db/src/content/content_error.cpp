#include "korvel_db/content/content_error.hpp"

#include <fmt/format.h>

namespace korvel_db::content {

using korvel_common::debug_quote;

namespace {

std::string ids_text(std::vector<std::int64_t> const& ids) { return fmt::format("[{}]", fmt::join(ids, ", ")); }

} // namespace

std::string ContentError::display() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ClusterNotFound>)
                return fmt::format("cluster {} not found", v.cluster_id);
            else if constexpr (std::is_same_v<T, ArtifactMissing>)
                return fmt::format("artifact file missing at {}", v.what);
            else if constexpr (std::is_same_v<T, Sql> || std::is_same_v<T, GroupSwitchIncomplete>)
                return fmt::format("Database execution failed: {}", v.error.display());
            else if constexpr (std::is_same_v<T, File>)
                return v.error->display();
            else if constexpr (std::is_same_v<T, StdIo>)
                return v.error.display();
            else if constexpr (std::is_same_v<T, Paths>)
                return "Could not resolve launcher data directory";
            else if constexpr (std::is_same_v<T, Json>)
                return fmt::format("Unable to parse JSON: {}", v.message);
            else
                return fmt::format("invalid content data: {}", v.reason);
        },
        m_value);
}

std::string ContentError::debug() const
{
    return std::visit(
        [](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ClusterNotFound>)
                return fmt::format("ClusterNotFound({})", v.cluster_id);
            else if constexpr (std::is_same_v<T, ArtifactMissing>)
                return fmt::format("ArtifactMissing({})", debug_quote(v.what));
            else if constexpr (std::is_same_v<T, Sql>)
                return fmt::format("Sql({})", v.error.debug());
            else if constexpr (std::is_same_v<T, GroupSwitchIncomplete>)
                return fmt::format(
                    "GroupSwitchIncomplete {{ hash: {}, enabled: {}, switched: {}, not_switched: {}, source: {} }}",
                    debug_quote(v.hash), v.enabled, ids_text(v.switched),
                    v.not_switched ? ids_text(*v.not_switched) : std::string("unknown"), v.error.debug());
            else if constexpr (std::is_same_v<T, File>)
                return fmt::format("Io({})", v.error->debug());
            else if constexpr (std::is_same_v<T, StdIo>)
                return fmt::format("StdIo({})", v.error.debug());
            else if constexpr (std::is_same_v<T, Paths>)
                return "Paths(DataDirUnavailable)";
            else if constexpr (std::is_same_v<T, Json>)
                return fmt::format("Json({})", debug_quote(v.message));
            else
                return fmt::format("InvalidData {{ reason: {} }}", debug_quote(v.reason));
        },
        m_value);
}

korvel_common::Error const* ContentError::cause() const
{
    if (auto const* e = as<Sql>())
        return &e->error;
    if (auto const* e = as<GroupSwitchIncomplete>())
        return &e->error;
    if (auto const* e = as<File>())
        return e->error->cause();
    if (auto const* e = as<StdIo>())
        return e->error.cause();
    return nullptr;
}

} // namespace korvel_db::content
