#pragma once

// Why a path text did not parse as a route: the routes that were attempted,
// each with the segment that stopped it.

#include "korvel_app/routes/route_kind.hpp"

#include <cstdint>
#include <korvel_common/error.hpp>
#include <string>
#include <variant>
#include <vector>

namespace korvel_app::routes {

enum class DynamicField : std::uint8_t { ClusterId, PackageType, PackageId };
enum class IntegerErrorKind : std::uint8_t { Empty, InvalidDigit, TooLarge, TooSmall };

struct ExtraSegments {
    std::string segments; // joined with "/"
    bool operator==(ExtraSegments const&) const = default;
};
struct StaticMismatch {
    std::string expected;
    std::string found;
    bool operator==(StaticMismatch const&) const = default;
};
struct DynamicInvalid {
    DynamicField field;
    IntegerErrorKind kind;
    bool operator==(DynamicInvalid const&) const = default;
};
struct DynamicMissing {
    DynamicField field;
    bool operator==(DynamicMissing const&) const = default;
};

using SegmentError = std::variant<ExtraSegments, StaticMismatch, DynamicInvalid, DynamicMissing>;

std::string segment_error_text(SegmentError const& error);

struct RouteMatchError {
    RouteKind route;
    SegmentError error;

    std::string text() const;
    bool operator==(RouteMatchError const&) const = default;
};

class RouteParseError final : public korvel_common::Error {
public:
    explicit RouteParseError(std::vector<RouteMatchError> attempts) : m_attempts(std::move(attempts)) {}

    std::vector<RouteMatchError> const& attempts() const { return m_attempts; }

    std::string display() const override;
    std::string debug() const override;

private:
    std::vector<RouteMatchError> m_attempts;
};

} // namespace korvel_app::routes
