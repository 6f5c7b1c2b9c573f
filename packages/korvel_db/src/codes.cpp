#include "korvel_db/codes.hpp"

namespace korvel_db {

std::optional<ClusterStage> cluster_stage_from_code(std::int64_t code)
{
    if (code < 0 || code > 3)
        return std::nullopt;
    return static_cast<ClusterStage>(code);
}

std::optional<ClusterKind> cluster_kind_from_code(std::int64_t code)
{
    if (code < 0 || code > 2)
        return std::nullopt;
    return static_cast<ClusterKind>(code);
}

std::optional<ContentType> content_type_from_code(std::int64_t code)
{
    if (code < 0 || code > 5)
        return std::nullopt;
    return static_cast<ContentType>(code);
}

std::string_view cluster_kind_text(ClusterKind kind)
{
    switch (kind) {
    case ClusterKind::Korvel: return "kor_vel";
    case ClusterKind::Vanilla: return "vanilla";
    case ClusterKind::Modded: return "modded";
    }
    return "kor_vel";
}

} // namespace korvel_db
