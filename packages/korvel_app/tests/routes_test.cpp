#include <gtest/gtest.h>
#include <korvel_app/routes/route.hpp>
#include <string>
#include <vector>

namespace {

using korvel_app::routes::Route;
using korvel_app::routes::RouteKind;
using korvel_app::routes::View;

std::vector<Route> every_route(std::int64_t cluster_id, std::string const& type, std::string const& id,
                               bool flag) {
    std::vector<Route> routes;
    for (std::size_t i = 0; i < korvel_app::routes::route_kind_count; ++i) {
        auto const kind = static_cast<RouteKind>(i);
        if (kind >= RouteKind::ClusterOverview && kind <= RouteKind::ClusterSettings)
            routes.push_back(Route::cluster(kind, cluster_id));
        else if (kind == RouteKind::Browser)
            routes.push_back(Route::browser(cluster_id, type, flag));
        else if (kind == RouteKind::BrowserPackage)
            routes.push_back(Route::browser_package(cluster_id, type, id, flag));
        else if (kind != RouteKind::NotFound)
            routes.push_back(Route::of(kind));
    }
    return routes;
}

TEST(Routes, EveryRouteButNotFoundRoundTripsThroughItsPath) {
    struct Values {
        std::int64_t cluster_id;
        char const* type;
        char const* id;
        bool flag;
    };
    Values const values[] = {
        {12, "mod", "sodium", true},
        {-7, "resourcepack", "a b/c?d#e%f", false},
        {INT64_MIN, "ü & more", "+", true},
        {INT64_MAX, "x", "..", false},
    };
    for (auto const& v : values) {
        for (auto const& route : every_route(v.cluster_id, v.type, v.id, v.flag)) {
            auto const path = route.to_path();
            SCOPED_TRACE(path);
            auto const parsed = Route::parse(path);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, route);
        }
    }
    EXPECT_EQ(every_route(0, "t", "i", false).size(), 39u);
}

TEST(Routes, PathsAreWrittenWithPercentEncodedFieldsAndAlwaysTheQuery) {
    struct Case {
        char const* name;
        Route route;
        char const* path;
    };
    Case const cases[] = {
        {"startup", Route::of(RouteKind::Startup), "/"},
        {"relocating", Route::of(RouteKind::Relocating), "/moving"},
        {"theme editor", Route::of(RouteKind::SettingsThemeEditor), "/app/settings/appearance/theme"},
        {"cluster logs", Route::cluster(RouteKind::ClusterLogs, 12), "/app/clusters/12/logs"},
        {"data packs", Route::cluster(RouteKind::ClusterDataPacks, 1), "/app/clusters/1/datapacks"},
        {"browser false", Route::browser(-7, "resourcepack", false),
         "/app/browser/-7/resourcepack?pick_cluster=false"},
        {"browser true", Route::browser(-7, "resourcepack", true),
         "/app/browser/-7/resourcepack?pick_cluster=true"},
        {"package", Route::browser_package(3, "mod", "a/b", true),
         "/app/browser/3/mod/package/a%2Fb?add_to_cluster=true"},
        {"package id specials", Route::browser_package(3, "mod", "a b?#", false),
         "/app/browser/3/mod/package/a%20b%3F%23?add_to_cluster=false"},
        {"not found", Route::not_found({"a b", "c"}), "/a%20b/c"},
        {"empty not found", Route::not_found({}), ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.route.to_path(), c.path);
    }
}

TEST(Routes, PathTextParsesByTheSplittingAndDecodingRules) {
    struct Case {
        char const* name;
        char const* text;
        Route expected;
    };
    Case const cases[] = {
        {"root", "/", Route::of(RouteKind::Startup)},
        {"root with query", "/?x=1", Route::of(RouteKind::Startup)},
        {"root with fragment", "/#top", Route::of(RouteKind::Startup)},
        {"one trailing slash dropped", "/app/", Route::of(RouteKind::Home)},
        {"two trailing slashes keep one", "/app//", Route::not_found({"app", ""})},
        {"double slash", "//", Route::not_found({""})},
        {"encoded cluster id", "/app/clusters/%31%32/logs", Route::cluster(RouteKind::ClusterLogs, 12)},
        {"plus sign", "/app/clusters/+12/logs", Route::cluster(RouteKind::ClusterLogs, 12)},
        {"negative", "/app/clusters/-3", Route::cluster(RouteKind::ClusterOverview, -3)},
        {"bad cluster id", "/app/clusters/12x/logs", Route::not_found({"app", "clusters", "12x", "logs"})},
        {"too large", "/app/clusters/99999999999999999999",
         Route::not_found({"app", "clusters", "99999999999999999999"})},
        {"case-sensitive", "/App/clusters", Route::not_found({"App", "clusters"})},
        {"query absent", "/app/browser/4/mod", Route::browser(4, "mod", false)},
        {"query true", "/app/browser/4/mod?pick_cluster=true", Route::browser(4, "mod", true)},
        {"query True", "/app/browser/4/mod?pick_cluster=True", Route::browser(4, "mod", false)},
        {"query bare key", "/app/browser/4/mod?pick_cluster", Route::browser(4, "mod", false)},
        {"query 1", "/app/browser/4/mod?pick_cluster=1", Route::browser(4, "mod", false)},
        {"last key wins", "/app/browser/4/mod?pick_cluster=false&pick_cluster=true",
         Route::browser(4, "mod", true)},
        {"query decoded before split", "/app/browser/4/mod?pick%5Fcluster=true",
         Route::browser(4, "mod", true)},
        {"segments decoded after split", "/app/browser/4/a%2Fb/package/x%20y",
         Route::browser_package(4, "a/b", "x y", false)},
        {"package without id", "/app/browser/4/mod/package",
         Route::not_found({"app", "browser", "4", "mod", "package"})},
        {"empty package type", "/app/browser/3//package/x", Route::browser_package(3, "", "x", false)},
        {"moving with extra", "/moving/x", Route::not_found({"moving", "x"})},
        {"onboarding trailing slash", "/onboarding/terms/", Route::of(RouteKind::OnboardingTerms)},
        {"bad escape kept raw", "/a%ZZb", Route::not_found({"a%ZZb"})},
        {"invalid utf-8 kept raw", "/a%FFb", Route::not_found({"a%FFb"})},
        {"plus is no space", "/a+b", Route::not_found({"a+b"})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = Route::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(Routes, EmptyRouteFieldsWriteATrailingSlashThatParsesAsNotFound) {
    EXPECT_EQ(*Route::parse(Route::browser(3, "", false).to_path()),
              Route::not_found({"app", "browser", "3"}));
    EXPECT_EQ(Route::parse(Route::browser_package(3, "mod", "", true).to_path())->kind, RouteKind::NotFound);
}

TEST(Routes, OnlyTextsWithoutLeadingSlashFailAndTheErrorListsNothing) {
    for (char const* text : {"", "app"}) {
        SCOPED_TRACE(text);
        auto const parsed = Route::parse(text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_TRUE(parsed.error().attempts().empty());
        EXPECT_EQ(parsed.error().display(), "Route did not match:\nAttempted Matches:\n");
        EXPECT_FALSE(Route::is_route_path(text));
    }
}

TEST(Routes, MatchErrorsReadAsTheirFixedTexts) {
    using namespace korvel_app::routes;
    struct Case {
        char const* name;
        RouteMatchError error;
        char const* text;
    };
    Case const cases[] = {
        {"static",
         {RouteKind::Home, StaticMismatch{"app", "apps"}},
         "Route 'Home' ('/app') did not match:\nStatic segment 'app' did not match instead found 'apps'"},
        {"missing id",
         {RouteKind::ClusterLogs, DynamicMissing{DynamicField::ClusterId}},
         "Route 'ClusterLogs' ('/app/clusters/:cluster_id/logs') did not match:\n"
         "Dynamic segment '(cluster_id:i64)' was missing"},
        {"missing type",
         {RouteKind::Browser, DynamicMissing{DynamicField::PackageType}},
         "Route 'Browser' ('/app/browser/:cluster_id/:package_type?:pick_cluster') did not match:\n"
         "Dynamic segment '(package_type:String)' was missing"},
        {"missing package id",
         {RouteKind::BrowserPackage, DynamicMissing{DynamicField::PackageId}},
         "Route 'BrowserPackage' "
         "('/app/browser/:cluster_id/:package_type/package/:package_id?:add_to_cluster') did "
         "not match:\nDynamic segment '(package_id:String)' was missing"},
        {"invalid",
         {RouteKind::ClusterOverview,
          DynamicInvalid{DynamicField::ClusterId, IntegerErrorKind::InvalidDigit}},
         "Route 'ClusterOverview' ('/app/clusters/:cluster_id') did not match:\n"
         "Dynamic segment '(cluster_id:i64)' did not match: invalid digit found in string"},
        {"extra",
         {RouteKind::NotFound, ExtraSegments{"a/b"}},
         "Route 'NotFound' ('/:..path') did not match:\nFound additional trailing segments: a/b"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.text(), c.text);
    }
    RouteParseError const error(
        {{RouteKind::Startup, ExtraSegments{"x"}}, {RouteKind::Home, StaticMismatch{"app", "x"}}});
    EXPECT_EQ(error.display(),
              "Route did not match:\nAttempted Matches:\n"
              "1) Route 'Startup' ('/') did not match:\nFound additional trailing segments: x\n"
              "2) Route 'Home' ('/app') did not match:\nStatic segment 'app' did not match instead "
              "found 'x'\n");
}

TEST(Routes, TitlesComeFromTheRouteKeysWithTheBrandingOverlay) {
    EXPECT_EQ(korvel_app::routes::title_key(RouteKind::ClusterDataPacks), "korvel.routes.cluster_data_packs");
    EXPECT_EQ(korvel_app::routes::title_key(RouteKind::SettingsThemeEditor),
              "korvel.routes.settings_theme_editor");
    EXPECT_EQ(Route::of(RouteKind::SettingsChangelog).title(), "About Brindlecourt");
    EXPECT_EQ(Route::of(RouteKind::Clusters).title(), "Versions");
    EXPECT_EQ(Route::of(RouteKind::OnboardingPreferences).title(), "Appearance");
}

TEST(Routes, EachLevelShowsTheLayoutOrPageOfTheRenderingTable) {
    struct Case {
        char const* name;
        Route route;
        std::vector<View> chain;
    };
    Case const cases[] = {
        {"startup", Route::of(RouteKind::Startup), {View::RootLayout, View::StartupScreen}},
        {"onboarding",
         Route::of(RouteKind::OnboardingTerms),
         {View::RootLayout, View::OnboardingShell, View::RoutePage}},
        {"home", Route::of(RouteKind::Home), {View::RootLayout, View::AppShell, View::RoutePage}},
        {"wardrobe",
         Route::of(RouteKind::Wardrobe),
         {View::RootLayout, View::AppShell, View::WardrobeNotice}},
        {"cluster",
         Route::cluster(RouteKind::ClusterMods, 1),
         {View::RootLayout, View::AppShell, View::ClusterShell, View::RoutePage}},
        {"browser",
         Route::browser(1, "mod", false),
         {View::RootLayout, View::AppShell, View::BrowserRouteView}},
        {"package",
         Route::browser_package(1, "mod", "x", false),
         {View::RootLayout, View::AppShell, View::PackagePage}},
        {"settings",
         Route::of(RouteKind::SettingsJava),
         {View::RootLayout, View::AppShell, View::SettingsShell, View::RoutePage}},
        {"not found", Route::not_found({"x"}), {View::RootLayout, View::NotFoundPage}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<View> chain;
        for (unsigned level = 0; auto view = c.route.render(level); ++level)
            chain.push_back(*view);
        EXPECT_EQ(chain, c.chain);
    }
}

} // namespace
