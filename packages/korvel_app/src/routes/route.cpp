#include "korvel_app/routes/route.hpp"

#include "korvel_app/i18n.hpp"
#include <korvel_common/text.hpp>

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace korvel_app::routes {

namespace {

enum class SegmentKind : std::uint8_t { Static, ClusterId, PackageType, PackageId };

struct Segment {
    SegmentKind kind;
    std::string_view text; // static segments only
};

enum class Query : std::uint8_t { None, PickCluster, AddToCluster };

struct RouteShape {
    RouteKind kind;
    std::string_view name;
    std::string_view pattern;
    std::vector<Segment> segments;
    Query query = Query::None;
};

Segment s(std::string_view text) {
    return {SegmentKind::Static, text};
}
Segment const cluster_id{SegmentKind::ClusterId, {}};
Segment const package_type{SegmentKind::PackageType, {}};
Segment const package_id{SegmentKind::PackageId, {}};

std::vector<RouteShape> const& shapes() {
    using K = RouteKind;
    static auto const* table = new std::vector<RouteShape>{
        {K::Startup, "Startup", "/", {}},
        {K::Relocating, "Relocating", "/moving", {s("moving")}},
        {K::OnboardingWelcome, "OnboardingWelcome", "/onboarding", {s("onboarding")}},
        {K::OnboardingLocation,
         "OnboardingLocation",
         "/onboarding/location",
         {s("onboarding"), s("location")}},
        {K::OnboardingTerms, "OnboardingTerms", "/onboarding/terms", {s("onboarding"), s("terms")}},
        {K::OnboardingMigration,
         "OnboardingMigration",
         "/onboarding/migration",
         {s("onboarding"), s("migration")}},
        {K::OnboardingLanguage,
         "OnboardingLanguage",
         "/onboarding/language",
         {s("onboarding"), s("language")}},
        {K::OnboardingAccount, "OnboardingAccount", "/onboarding/account", {s("onboarding"), s("account")}},
        {K::OnboardingPreferences,
         "OnboardingPreferences",
         "/onboarding/preferences",
         {s("onboarding"), s("preferences")}},
        {K::OnboardingBundles, "OnboardingBundles", "/onboarding/bundles", {s("onboarding"), s("bundles")}},
        {K::OnboardingSummary, "OnboardingSummary", "/onboarding/summary", {s("onboarding"), s("summary")}},
        {K::Home, "Home", "/app", {s("app")}},
        {K::Clusters, "Clusters", "/app/clusters", {s("app"), s("clusters")}},
        {K::ClusterOverview,
         "ClusterOverview",
         "/app/clusters/:cluster_id",
         {s("app"), s("clusters"), cluster_id}},
        {K::ClusterLogs,
         "ClusterLogs",
         "/app/clusters/:cluster_id/logs",
         {s("app"), s("clusters"), cluster_id, s("logs")}},
        {K::ProcessLogs,
         "ProcessLogs",
         "/app/clusters/:cluster_id/process",
         {s("app"), s("clusters"), cluster_id, s("process")}},
        {K::ClusterScreenshots,
         "ClusterScreenshots",
         "/app/clusters/:cluster_id/screenshots",
         {s("app"), s("clusters"), cluster_id, s("screenshots")}},
        {K::ClusterMods,
         "ClusterMods",
         "/app/clusters/:cluster_id/mods",
         {s("app"), s("clusters"), cluster_id, s("mods")}},
        {K::ClusterShaders,
         "ClusterShaders",
         "/app/clusters/:cluster_id/shaders",
         {s("app"), s("clusters"), cluster_id, s("shaders")}},
        {K::ClusterTextures,
         "ClusterTextures",
         "/app/clusters/:cluster_id/textures",
         {s("app"), s("clusters"), cluster_id, s("textures")}},
        {K::ClusterWorlds,
         "ClusterWorlds",
         "/app/clusters/:cluster_id/worlds",
         {s("app"), s("clusters"), cluster_id, s("worlds")}},
        {K::ClusterDataPacks,
         "ClusterDataPacks",
         "/app/clusters/:cluster_id/datapacks",
         {s("app"), s("clusters"), cluster_id, s("datapacks")}},
        {K::ClusterSettings,
         "ClusterSettings",
         "/app/clusters/:cluster_id/settings",
         {s("app"), s("clusters"), cluster_id, s("settings")}},
        {K::Browser,
         "Browser",
         "/app/browser/:cluster_id/:package_type?:pick_cluster",
         {s("app"), s("browser"), cluster_id, package_type},
         Query::PickCluster},
        {K::BrowserPackage,
         "BrowserPackage",
         "/app/browser/:cluster_id/:package_type/package/:package_id?:add_to_cluster",
         {s("app"), s("browser"), cluster_id, package_type, s("package"), package_id},
         Query::AddToCluster},
        {K::Wardrobe, "Wardrobe", "/app/wardrobe", {s("app"), s("wardrobe")}},
        {K::Stats, "Stats", "/app/stats", {s("app"), s("stats")}},
        {K::Debug, "Debug", "/app/debug", {s("app"), s("debug")}},
        {K::SettingsAppearance,
         "SettingsAppearance",
         "/app/settings/appearance",
         {s("app"), s("settings"), s("appearance")}},
        {K::SettingsThemeEditor,
         "SettingsThemeEditor",
         "/app/settings/appearance/theme",
         {s("app"), s("settings"), s("appearance"), s("theme")}},
        {K::SettingsMinecraft,
         "SettingsMinecraft",
         "/app/settings/minecraft",
         {s("app"), s("settings"), s("minecraft")}},
        {K::SettingsAccounts,
         "SettingsAccounts",
         "/app/settings/accounts",
         {s("app"), s("settings"), s("accounts")}},
        {K::SettingsLauncher,
         "SettingsLauncher",
         "/app/settings/launcher",
         {s("app"), s("settings"), s("launcher")}},
        {K::SettingsJava, "SettingsJava", "/app/settings/java", {s("app"), s("settings"), s("java")}},
        {K::SettingsStorage,
         "SettingsStorage",
         "/app/settings/storage",
         {s("app"), s("settings"), s("storage")}},
        {K::SettingsApis, "SettingsApis", "/app/settings/apis", {s("app"), s("settings"), s("apis")}},
        {K::SettingsLanguage,
         "SettingsLanguage",
         "/app/settings/language",
         {s("app"), s("settings"), s("language")}},
        {K::SettingsDeveloper,
         "SettingsDeveloper",
         "/app/settings/developer",
         {s("app"), s("settings"), s("developer")}},
        {K::SettingsChangelog,
         "SettingsChangelog",
         "/app/settings/changelog",
         {s("app"), s("settings"), s("changelog")}},
        {K::NotFound, "NotFound", "/:..path", {}},
    };
    return *table;
}

RouteShape const& shape(RouteKind kind) {
    return shapes()[static_cast<std::size_t>(kind)];
}

bool in_range(RouteKind kind, RouteKind first, RouteKind last) {
    return kind >= first && kind <= last;
}

std::string_view field_label(DynamicField field) {
    switch (field) {
    case DynamicField::ClusterId:
        return "(cluster_id:i64)";
    case DynamicField::PackageType:
        return "(package_type:String)";
    case DynamicField::PackageId:
        return "(package_id:String)";
    }
    return "";
}

std::string_view integer_error_text(IntegerErrorKind kind) {
    switch (kind) {
    case IntegerErrorKind::Empty:
        return "cannot parse integer from empty string";
    case IntegerErrorKind::InvalidDigit:
        return "invalid digit found in string";
    case IntegerErrorKind::TooLarge:
        return "number too large to fit in target type";
    case IntegerErrorKind::TooSmall:
        return "number too small to fit in target type";
    }
    return "";
}

// A signed 64-bit decimal: an optional sign, then one or more ASCII digits.
std::expected<std::int64_t, IntegerErrorKind> parse_i64(std::string_view text) {
    if (text.empty())
        return std::unexpected(IntegerErrorKind::Empty);
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::unexpected(IntegerErrorKind::InvalidDigit);
    // Accumulate towards the sign so that the minimum value fits.
    std::int64_t value = 0;
    for (char const c : digits) {
        if (c < '0' || c > '9')
            return std::unexpected(IntegerErrorKind::InvalidDigit);
        int const digit = c - '0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::unexpected(IntegerErrorKind::TooSmall);
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::unexpected(IntegerErrorKind::TooLarge);
            value = value * 10 + digit;
        }
    }
    return value;
}

std::string decode_segment(std::string_view raw) {
    if (raw.find('%') == std::string_view::npos)
        return std::string(raw);
    auto decoded = korvel_common::text::percent_decode(raw);
    if (!korvel_common::text::is_valid_utf8(decoded))
        return std::string(raw);
    return decoded;
}

std::string join_segments(std::vector<std::string> const& segments, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < segments.size(); ++i) {
        if (i > from)
            out.push_back('/');
        out += segments[i];
    }
    return out;
}

// The value of the last "key=value" piece of the query for `key`.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
    std::optional<std::string_view> value;
    std::size_t start = 0;
    while (start <= query.size()) {
        auto const amp = query.find('&', start);
        auto const piece =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (auto const equals = piece.find('=');
            equals != std::string_view::npos && piece.substr(0, equals) == key)
            value = piece.substr(equals + 1);
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return value;
}

enum class Outcome : std::uint8_t { Matched, Silent, Failed };

// Walks the route's pattern from `skip` (the group prefix already matched)
// over the segments from `from`; fills the route on a match and records a
// failure in `errors`.
Outcome try_route(RouteShape const& shape, std::size_t skip, std::vector<std::string> const& segments,
                  std::size_t from, std::string_view query, Route& route,
                  std::vector<RouteMatchError>& errors) {
    Route candidate = Route::of(shape.kind);
    std::size_t next = from;
    auto const fail = [&](SegmentError error) {
        errors.push_back({shape.kind, std::move(error)});
        return Outcome::Failed;
    };
    for (std::size_t i = skip; i < shape.segments.size(); ++i) {
        auto const& segment = shape.segments[i];
        bool const have = next < segments.size();
        switch (segment.kind) {
        case SegmentKind::Static:
            if (!have)
                return Outcome::Silent;
            if (segments[next] != segment.text)
                return fail(StaticMismatch{std::string(segment.text), segments[next]});
            break;
        case SegmentKind::ClusterId: {
            if (!have)
                return fail(DynamicMissing{DynamicField::ClusterId});
            auto const value = parse_i64(segments[next]);
            if (!value)
                return fail(DynamicInvalid{DynamicField::ClusterId, value.error()});
            candidate.cluster_id = *value;
            break;
        }
        case SegmentKind::PackageType:
            if (!have)
                return fail(DynamicMissing{DynamicField::PackageType});
            candidate.package_type = segments[next];
            break;
        case SegmentKind::PackageId:
            if (!have)
                return fail(DynamicMissing{DynamicField::PackageId});
            candidate.package_id = segments[next];
            break;
        }
        ++next;
    }
    if (next < segments.size())
        return fail(ExtraSegments{join_segments(segments, next)});
    if (shape.query == Query::PickCluster)
        candidate.pick_cluster =
            query_value(query, "pick_cluster") == std::optional<std::string_view>("true");
    else if (shape.query == Query::AddToCluster)
        candidate.add_to_cluster =
            query_value(query, "add_to_cluster") == std::optional<std::string_view>("true");
    route = std::move(candidate);
    return Outcome::Matched;
}

} // namespace

std::string_view route_kind_name(RouteKind kind) {
    return shape(kind).name;
}
std::string_view route_kind_pattern(RouteKind kind) {
    return shape(kind).pattern;
}

std::string segment_error_text(SegmentError const& error) {
    struct Visitor {
        std::string operator()(ExtraSegments const& e) const {
            return "Found additional trailing segments: " + e.segments;
        }
        std::string operator()(StaticMismatch const& e) const {
            return fmt::format("Static segment '{}' did not match instead found '{}'", e.expected, e.found);
        }
        std::string operator()(DynamicInvalid const& e) const {
            return fmt::format("Dynamic segment '{}' did not match: {}", field_label(e.field),
                               integer_error_text(e.kind));
        }
        std::string operator()(DynamicMissing const& e) const {
            return fmt::format("Dynamic segment '{}' was missing", field_label(e.field));
        }
    };
    return std::visit(Visitor{}, error);
}

std::string RouteMatchError::text() const {
    return fmt::format("Route '{}' ('{}') did not match:\n{}", route_kind_name(route),
                       route_kind_pattern(route), segment_error_text(error));
}

std::string RouteParseError::display() const {
    std::string out = "Route did not match:\nAttempted Matches:\n";
    for (std::size_t i = 0; i < m_attempts.size(); ++i)
        out += fmt::format("{}) {}\n", i + 1, m_attempts[i].text());
    return out;
}

std::string RouteParseError::debug() const {
    std::string out = "RouteParseError { attempts: [";
    for (std::size_t i = 0; i < m_attempts.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += korvel_common::debug_quote(m_attempts[i].text());
    }
    return out + "] }";
}

Route Route::of(RouteKind kind) {
    Route route;
    route.kind = kind;
    return route;
}

Route Route::cluster(RouteKind kind, std::int64_t cluster_id) {
    Route route = of(kind);
    route.cluster_id = cluster_id;
    return route;
}

Route Route::browser(std::int64_t cluster_id, std::string package_type, bool pick_cluster) {
    Route route = cluster(RouteKind::Browser, cluster_id);
    route.package_type = std::move(package_type);
    route.pick_cluster = pick_cluster;
    return route;
}

Route Route::browser_package(std::int64_t cluster_id, std::string package_type, std::string package_id,
                             bool add_to_cluster) {
    Route route = cluster(RouteKind::BrowserPackage, cluster_id);
    route.package_type = std::move(package_type);
    route.package_id = std::move(package_id);
    route.add_to_cluster = add_to_cluster;
    return route;
}

Route Route::not_found(std::vector<std::string> path) {
    Route route = of(RouteKind::NotFound);
    route.path = std::move(path);
    return route;
}

std::expected<Route, RouteParseError> Route::parse(std::string_view text) {
    std::string_view before_fragment = text.substr(0, text.find('#'));
    auto const question = before_fragment.find('?');
    std::string_view route_part = before_fragment.substr(0, question);
    std::string_view const raw_query =
        question == std::string_view::npos ? std::string_view{} : before_fragment.substr(question + 1);
    if (route_part.ends_with('/'))
        route_part.remove_suffix(1);
    if (text.empty() || text.front() != '/')
        return std::unexpected(RouteParseError({}));
    std::string const query = decode_segment(raw_query);

    std::vector<std::string> segments;
    for (std::size_t start = 1; start <= route_part.size();) {
        auto const slash = route_part.find('/', start);
        auto const end = slash == std::string_view::npos ? route_part.size() : slash;
        segments.push_back(decode_segment(route_part.substr(start, end - start)));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (route_part.empty())
        segments.clear();

    std::vector<RouteMatchError> errors;
    Route route;
    auto const attempt = [&](RouteKind kind, std::size_t skip, std::size_t from) {
        return try_route(shape(kind), skip, segments, from, query, route, errors) == Outcome::Matched;
    };

    // Startup matches only the bare "/".
    if (segments.empty())
        return Route::of(RouteKind::Startup);
    errors.push_back({RouteKind::Startup, ExtraSegments{join_segments(segments, 0)}});

    if (attempt(RouteKind::Relocating, 0, 0))
        return route;

    if (segments[0] != "onboarding") {
        errors.push_back({RouteKind::OnboardingWelcome, StaticMismatch{"onboarding", segments[0]}});
    } else {
        for (auto kind = RouteKind::OnboardingLocation; kind <= RouteKind::OnboardingSummary;
             kind = static_cast<RouteKind>(static_cast<int>(kind) + 1)) {
            if (attempt(kind, 1, 1))
                return route;
        }
        if (attempt(RouteKind::OnboardingWelcome, 1, 1))
            return route;
    }

    if (segments[0] != "app") {
        errors.push_back({RouteKind::Home, StaticMismatch{"app", segments[0]}});
    } else {
        for (auto kind = RouteKind::Clusters; kind <= RouteKind::SettingsChangelog;
             kind = static_cast<RouteKind>(static_cast<int>(kind) + 1)) {
            if (attempt(kind, 1, 1))
                return route;
        }
        if (attempt(RouteKind::Home, 1, 1))
            return route;
    }

    return Route::not_found(std::move(segments));
}

bool Route::is_route_path(std::string_view text) {
    return parse(text).has_value();
}

std::string Route::to_path() const {
    if (kind == RouteKind::Startup)
        return "/";
    std::string out;
    if (kind == RouteKind::NotFound) {
        for (auto const& segment : path) {
            out.push_back('/');
            out += korvel_common::text::percent_encode(segment);
        }
        return out;
    }
    auto const& route_shape = shape(kind);
    for (auto const& segment : route_shape.segments) {
        out.push_back('/');
        switch (segment.kind) {
        case SegmentKind::Static:
            out += segment.text;
            break;
        case SegmentKind::ClusterId:
            out += std::to_string(cluster_id);
            break;
        case SegmentKind::PackageType:
            out += korvel_common::text::percent_encode(package_type);
            break;
        case SegmentKind::PackageId:
            out += korvel_common::text::percent_encode(package_id);
            break;
        }
    }
    if (route_shape.query == Query::PickCluster)
        out += pick_cluster ? "?pick_cluster=true" : "?pick_cluster=false";
    else if (route_shape.query == Query::AddToCluster)
        out += add_to_cluster ? "?add_to_cluster=true" : "?add_to_cluster=false";
    return out;
}

std::string title_key(RouteKind kind) {
    std::string key = "korvel.routes.";
    bool first = true;
    for (char const c : route_kind_name(kind)) {
        if (c >= 'A' && c <= 'Z') {
            if (!first)
                key.push_back('_');
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            key.push_back(c);
        }
        first = false;
    }
    return key;
}

std::string Route::title() const {
    return std::string(i18n::translate(title_key(kind)));
}

std::optional<View> Route::render(unsigned level) const {
    using K = RouteKind;
    if (level == 0)
        return View::RootLayout;
    bool const onboarding = in_range(kind, K::OnboardingWelcome, K::OnboardingSummary);
    bool const cluster_page = in_range(kind, K::ClusterOverview, K::ClusterSettings);
    bool const settings_page = in_range(kind, K::SettingsAppearance, K::SettingsChangelog);
    if (level == 1) {
        switch (kind) {
        case K::Startup:
            return View::StartupScreen;
        case K::Relocating:
            return View::RelocationPage;
        case K::NotFound:
            return View::NotFoundPage;
        default:
            return onboarding ? View::OnboardingShell : View::AppShell;
        }
    }
    if (level == 2) {
        if (onboarding)
            return View::RoutePage;
        if (cluster_page)
            return View::ClusterShell;
        if (settings_page)
            return View::SettingsShell;
        switch (kind) {
        case K::Home:
        case K::Clusters:
        case K::Stats:
        case K::Debug:
            return View::RoutePage;
        case K::Wardrobe:
            return View::WardrobeNotice;
        case K::Browser:
            return View::BrowserRouteView;
        case K::BrowserPackage:
            return View::PackagePage;
        default:
            return std::nullopt;
        }
    }
    if (level == 3 && (cluster_page || settings_page))
        return View::RoutePage;
    return std::nullopt;
}

} // namespace korvel_app::routes
