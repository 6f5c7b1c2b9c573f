#pragma once

// A route names the page the window shows and the values that page needs.
// Routes are plain values; the router keeps the current one as path text and
// turns it back into a route with `Route::parse`.

#include "korvel_app/routes/route_kind.hpp"
#include "korvel_app/routes/route_parse_error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_app::routes {

// What an outlet shows at one nesting level.
enum class View : std::uint8_t {
    RootLayout,
    StartupScreen,
    RelocationPage,
    OnboardingShell,
    AppShell,
    ClusterShell,
    SettingsShell,
    BrowserRouteView,
    PackagePage,
    WardrobeNotice,
    NotFoundPage,
    // The route's own page (onboarding, app, cluster or settings page).
    RoutePage,
};

struct Route {
    RouteKind kind = RouteKind::Startup;
    // Only the fields of the kind are meaningful; the others keep their defaults.
    std::int64_t cluster_id = 0;
    std::string package_type;
    std::string package_id;
    bool pick_cluster = false;
    bool add_to_cluster = false;
    std::vector<std::string> path;

    static Route of(RouteKind kind);
    static Route cluster(RouteKind kind, std::int64_t cluster_id);
    static Route browser(std::int64_t cluster_id, std::string package_type, bool pick_cluster);
    static Route browser_package(std::int64_t cluster_id, std::string package_type, std::string package_id,
                                 bool add_to_cluster);
    static Route not_found(std::vector<std::string> path);

    static std::expected<Route, RouteParseError> parse(std::string_view text);
    static bool is_route_path(std::string_view text);

    std::string to_path() const;
    // The translated page title.
    std::string title() const;
    // The view an outlet at `level` shows (0 is the root layout); nothing below
    // the route's deepest level.
    std::optional<View> render(unsigned level) const;

    bool operator==(Route const&) const = default;
};

// The translation key of a kind's title ("korvel.routes.cluster_data_packs").
std::string title_key(RouteKind kind);

} // namespace korvel_app::routes
