// The request policy as it runs: the consent gate, the CurseForge key and
// redirects, with the real host names of the services served by TLS fakes.

#include "korvel_net/service/consent.hpp"
#include "korvel_net/service/http_service.hpp"
#include "support.hpp"

#include <korvel_testing/log_capture.hpp>

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;

TEST(BackoffDelay, DoublesFromOneSecondToAThirtySecondCapWithClockJitter)
{
    using ms = std::chrono::milliseconds;
    auto at = [](std::int64_t millis) { return std::chrono::system_clock::time_point(ms(millis)); };
    struct Case {
        char const* name;
        std::uint32_t retry;
        std::chrono::system_clock::time_point now;
        ms expected;
    } const cases[] = {
        {"retry 1, no jitter", 1, at(1'700'000'000'000), ms(1000)},
        {"retry 2, jitter 249", 2, at(1'700'000'000'249), ms(2249)},
        {"jitter wraps at 250", 3, at(1'700'000'000'250), ms(4000)},
        {"jitter from the sub-second part", 4, at(1'700'000'000'999), ms(8249)},
        {"retry 5", 5, at(0), ms(16000)},
        {"retry 6 is capped", 6, at(0), ms(30000)},
        {"retry 7 stays capped", 7, at(0), ms(30000)},
        {"retry 0", 0, at(0), ms(500)},
        {"before 1970 has no jitter", 1, at(-1'234), ms(1000)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service::backoff_delay(c.retry, c.now), c.expected);
    }
}

TEST(RetryAfter, AcceptsWholeSecondsOnlyAndCapsAtSixtySeconds)
{
    struct Case {
        char const* name;
        std::optional<std::string> header;
        std::optional<std::chrono::milliseconds> expected;
    } const cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"plain", "5", std::chrono::seconds(5)},
        {"capped", "120", std::chrono::seconds(60)},
        {"zero", "0", std::chrono::seconds(0)},
        {"trimmed", " \t7 ", std::chrono::seconds(7)},
        {"plus sign", "+5", std::chrono::seconds(5)},
        {"sign alone", "+", std::nullopt},
        {"negative", "-5", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"list", "5, 6", std::nullopt},
        {"http date", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"overflow", "99999999999999999999999", std::nullopt},
        {"empty", "", std::nullopt},
        {"not ascii", "5\xC2\xA0", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        http::HeaderMap headers;
        if (c.header)
            headers.set("Retry-After", *c.header);
        EXPECT_EQ(service::retry_after(headers), c.expected);
    }
}

TEST(ConsentGate, HostTestMatchesGatedDomainsBySuffixAndExemptHostsWhole)
{
    struct Case {
        char const* host;
        bool gated;
    } const cases[] = {
        {"vellastra.net", true},
        {"share.vellastra.net", true},
        {"www.vellastra.net", true},
        {"a.b.c.vellastra.net", true},
        {"meta.vellastra.net", false},
        {"DATA.Vellastra.NET", false},
        {"status.vellastra.net..", false},
        {"x.meta.vellastra.net", true},
        {"evilvellastra.net", false},
        {"vellastra.net.example.com", false},
        {"sentry.io", true},
        {"o1.ingest.sentry.io", true},
        {"api.minecraftservices.com", false},
        {"api.modrinth.com", false},
        {"api.curseforge.com", false},
        {"", false},
        {"...", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(service::host_needs_consent(c.host), c.gated);
    }
}

class ConsentDeclined : public ::testing::Test {
protected:
    void SetUp() override { service::set_consent_declined(true); }
    void TearDown() override { service::set_consent_declined(false); }
};

TEST_F(ConsentDeclined, UrlsAreWithheldByHostOnlyAndFailClosed)
{
    struct Case {
        char const* url;
        bool withheld;
    } const cases[] = {
        {"https://share.vellastra.net/x", true},
        {"https://user:pw@meta.vellastra.net:8443/korvel/bad-mods.json", false},
        {"https://user:pw@gild.vellastra.net:8443/", true},
        {"https://127.0.0.1/", false},
        {"https://[::1]:8080/", false},
        {"https://api.modrinth.com/v2/search", false},
        {"https://connectivitycheck.gstatic.com/generate_204", false},
        {"mailto:someone@vellastra.net", true},
        {"data:text/plain,hello", true},
        {"not a url", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service::withheld_by_consent(c.url), c.withheld);
    }
}

TEST(ConsentGate, NothingIsWithheldWhileConsentIsNotDeclined)
{
    service::set_consent_declined(false);
    EXPECT_FALSE(service::withheld_by_consent("https://share.vellastra.net/x"));
    EXPECT_FALSE(service::withheld_by_consent("not a url"));
    EXPECT_FALSE(service::withheld_by_consent("mailto:someone@vellastra.net"));
}

// The services by their real names, over TLS, on one fake; plain-HTTP names on another.
class Policy : public korvel_testing::RuntimeTest {
protected:
    Policy()
    {
        setup.client.connect_to = {tls.connect_to_any(443), plain.connect_to_any(80)};
        service = make_service(setup, config());
    }
    void TearDown() override { service::set_consent_declined(false); }

    static service::NetConfig config()
    {
        auto config = service::NetConfig::built_in();
        config.curseforge_api_key = "test-key-123";
        return config;
    }

    NetResult<std::uint16_t> get(http::Request request)
    {
        auto task = [](service::HttpService svc, http::Request req) -> korvel_common::Task<NetResult<std::uint16_t>> {
            CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), std::move(req)));
            CO_TRY_ASSIGN(body, co_await response.bytes());
            co_return response.status();
        };
        return run(task(service, std::move(request)));
    }
    NetResult<std::uint16_t> get(std::string url) { return get(http::Request("GET", std::move(url))); }

    FakeServer tls{tls_server()};
    FakeServer plain;
    ServiceSetup setup;
    service::HttpService service = make_service(setup);
};

TEST_F(Policy, WithheldRequestTouchesNothing)
{
    tls.on_prefix("/", respond(200));
    service::set_consent_declined(true);
    korvel_testing::LogCapture log("debug");
    auto result = get("https://share.vellastra.net/v1/share/abc");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              "Korvel did not contact https://share.vellastra.net/v1/share/abc because the Terms of Service and "
              "Privacy Policy were declined. Accept them in Settings to turn Vellastra services back on.");
    EXPECT_TRUE(tls.requests().empty());
    EXPECT_TRUE(setup.outcomes.outcomes().empty());
    EXPECT_EQ(service.limiter().available(), service::MAX_REQUESTS_IN_FLIGHT);
    EXPECT_TRUE(log.contains("request withheld: terms and privacy policy declined url=https://share.vellastra.net"));
    EXPECT_FALSE(log.contains("dispatching http request"));
}

TEST_F(Policy, ConsentTableIncludingRedirectHops)
{
    tls.get("/exempt", respond(200));
    tls.get("/to-gated", [](RecordedRequest const&, Reply& reply) { reply.redirect("https://gild.vellastra.net/x"); });
    tls.get("/to-exempt", [](RecordedRequest const&, Reply& reply) { reply.redirect("https://data.vellastra.net/exempt"); });
    tls.get("/x", respond(200));
    struct Case {
        char const* name;
        std::string url;
        std::optional<std::string> withheld_url;
        std::size_t requests;
    } const cases[] = {
        {"gated domain", "https://vellastra.net/exempt", "https://vellastra.net/exempt", 0},
        {"error-reporting domain", "https://o1.ingest.sentry.io/exempt", "https://o1.ingest.sentry.io/exempt", 0},
        {"exempt metadata host", "https://meta.vellastra.net/exempt", std::nullopt, 1},
        {"exempt host written in capitals with a trailing dot", "https://STATUS.vellastra.net./exempt", std::nullopt, 1},
        {"unrelated host", "https://api.modrinth.com/exempt", std::nullopt, 1},
        {"exempt host redirecting to a gated host", "https://meta.vellastra.net/to-gated",
         "https://gild.vellastra.net/x", 1},
        {"exempt host redirecting to an exempt host", "https://meta.vellastra.net/to-exempt", std::nullopt, 2},
    };
    service::set_consent_declined(true);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = tls.requests().size();
        auto result = get(c.url);
        EXPECT_EQ(tls.requests().size() - before, c.requests);
        if (c.withheld_url) {
            ASSERT_FALSE(result.has_value());
            auto const* consent = result.error().as<NetError::ConsentRequired>();
            ASSERT_NE(consent, nullptr);
            EXPECT_EQ(consent->url, *c.withheld_url);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().display();
            EXPECT_EQ(*result, 200);
        }
    }
    EXPECT_EQ(setup.outcomes.outcomes().size(), 4u);
}

TEST_F(Policy, DecliningDuringBackOffWithholdsTheNextAttempt)
{
    tls.get("/flaky", [](RecordedRequest const&, Reply& reply) {
        service::set_consent_declined(true);
        reply.status(503);
    });
    auto result = get("https://gild.vellastra.net/flaky");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is<NetError::ConsentRequired>());
    EXPECT_EQ(tls.count("/flaky"), 1u);
}

TEST_F(Policy, CurseForgeKeyGoesOnlyToCurseForgeHostsOverTls)
{
    tls.on_prefix("/", respond(200));
    plain.on_prefix("/", respond(200));
    struct Case {
        char const* name;
        std::string url;
        std::optional<std::string> own_key;
        std::optional<std::string> expected;
    } const cases[] = {
        {"api host", "https://api.curseforge.com/v1/mods/1", {}, "test-key-123"},
        {"site domain itself", "https://curseforge.com/k1", {}, "test-key-123"},
        {"capitals and a trailing dot", "https://API.CurseForge.com./v1/mods/2", {}, "test-key-123"},
        {"file CDN", "https://edge.forgecdn.net/files/1/2/a.jar", {}, "test-key-123"},
        {"plain http", "http://api.curseforge.com/v1/mods/3", {}, std::nullopt},
        {"same letters without a dot", "https://notcurseforge.com/k2", {}, std::nullopt},
        {"domain followed by more labels", "https://curseforge.com.example.net/k3", {}, std::nullopt},
        {"another provider", "https://api.modrinth.com/v2/project/x", {}, std::nullopt},
        {"caller's own key is kept", "https://api.curseforge.com/v1/mods/4", "callers-key", "callers-key"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        http::Request request("GET", c.url);
        if (c.own_key)
            request.headers.set("x-api-key", *c.own_key);
        ASSERT_TRUE(get(std::move(request)).has_value());
        auto const& server = c.url.starts_with("https") ? tls : plain;
        auto const last = server.requests().back();
        auto key = last.header("x-api-key");
        EXPECT_EQ(key, c.expected);
        EXPECT_LE(last.header_count("x-api-key"), 1u);
    }
}

TEST_F(Policy, KeyThatIsNoHeaderValueFailsBeforeAnythingIsSent)
{
    auto config = Policy::config();
    config.curseforge_api_key = "bad\nkey";
    service.set_config(config);
    auto result = get("https://api.curseforge.com/v1/mods/1");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Invalid HTTP header value: failed to parse header value");
    EXPECT_TRUE(tls.requests().empty());
    EXPECT_TRUE(setup.outcomes.outcomes().empty());
}

TEST_F(Policy, CredentialsStayWithTheOriginTheyWereGivenFor)
{
    tls.get("/v1/mods/1/files/2/download-url", [](RecordedRequest const&, Reply& reply) {
        reply.redirect("https://edge.forgecdn.net/files/2/mod.jar");
    });
    tls.get("/files/2/mod.jar", respond(200, "jar"));
    tls.get("/same-origin", [](RecordedRequest const&, Reply& reply) { reply.redirect("/landed"); });
    tls.get("/landed", respond(200));
    http::Request request("GET", "https://api.curseforge.com/v1/mods/1/files/2/download-url");
    request.headers.set("Authorization", "Bearer secret");
    ASSERT_TRUE(get(std::move(request)).has_value());
    auto requests = tls.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("x-api-key"), "test-key-123");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer secret");
    EXPECT_FALSE(requests[1].has_header("x-api-key"));
    EXPECT_FALSE(requests[1].has_header("authorization"));

    http::Request same("GET", "https://api.curseforge.com/same-origin");
    same.headers.set("Authorization", "Bearer secret");
    ASSERT_TRUE(get(std::move(same)).has_value());
    EXPECT_EQ(tls.requests_to("/landed").at(0).header("authorization"), "Bearer secret");
}

TEST_F(Policy, RedirectsStopAfterTenHopsAndNeverLeaveHttps)
{
    tls.redirect_chain("/ten", 10, "arrived");
    tls.redirect_chain("/eleven", 11, "never");
    tls.get("/downgrade", [](RecordedRequest const&, Reply& reply) { reply.redirect("http://api.modrinth.com/x"); });
    plain.get("/x", respond(200));

    auto ten = get("https://api.modrinth.com/ten");
    ASSERT_TRUE(ten.has_value()) << ten.error().display();
    EXPECT_EQ(*ten, 200);

    auto eleven = get(http::Request("GET", "https://api.modrinth.com/eleven"));
    ASSERT_FALSE(eleven.has_value());
    EXPECT_EQ(eleven.error().display(),
              "error following redirect for url (https://api.modrinth.com/eleven/10): too many redirects: more than "
              "10 in a row");
    EXPECT_EQ(tls.count("/eleven/11"), 0u);

    auto downgrade = get("https://api.modrinth.com/downgrade");
    ASSERT_FALSE(downgrade.has_value());
    EXPECT_EQ(downgrade.error().display(),
              "error following redirect for url (https://api.modrinth.com/downgrade): redirect from https to http "
              "refused: http://api.modrinth.com/x");
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Policy, AnswerNamesTheUrlAfterRedirects)
{
    tls.get("/old", [](RecordedRequest const&, Reply& reply) { reply.redirect("https://cdn.modrinth.com/new", 301); });
    tls.get("/new", respond(200, "here"));
    auto task = [](service::HttpService svc) -> korvel_common::Task<NetResult<std::string>> {
        CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), http::Request("GET", "https://api.modrinth.com/old")));
        co_return response.url();
    };
    auto url = run(task(service));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, "https://cdn.modrinth.com/new");
}

TEST_F(Policy, PeerVerificationIsNeverSkipped)
{
    // A client that does not trust the test CA refuses the fake's certificate.
    service::ServiceOptions options;
    options.client.connect_to = {tls.connect_to_any(443)};
    options.clock = setup.clock;
    options.outcome_hook = [](bool) {};
    auto untrusting = service::HttpService::create(config(), std::move(options)).value();
    auto result = run(status_of(untrusting, http::Request("GET", "https://api.modrinth.com/x"),
                                    without_retries()));
    ASSERT_FALSE(result.has_value());
    auto const* transport = result.error().as<NetError::TransportError>();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(error::transport_failure_class(transport->error), error::TransportFailureClass::Certificate);
    EXPECT_TRUE(tls.requests().empty());
}

} // namespace
} // namespace korvel_net
