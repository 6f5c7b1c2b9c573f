#include "korvel_net/service/http_service.hpp"

#include "korvel_net/service/consent.hpp"
#include "support.hpp"

#include <korvel_fake_world/raw_server.hpp>
#include <korvel_testing/log_capture.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using service::ClientKind;
using service::SendOptions;

struct Exchange {
    std::uint16_t status;
    std::string url;
    std::string body;
};

class Send : public korvel_testing::RuntimeTest {
protected:
    void TearDown() override { service::set_consent_declined(false); }

    NetResult<Exchange> exchange(http::Request request, SendOptions options = {})
    {
        auto task = [](service::HttpService svc, http::Request req, SendOptions opts) -> korvel_common::Task<NetResult<Exchange>> {
            CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), std::move(req), opts));
            CO_TRY_ASSIGN(body, co_await response.bytes());
            co_return Exchange{response.status(), response.url(), text_of(body)};
        };
        return run(task(service, std::move(request), options));
    }
    NetResult<Exchange> get(std::string url, SendOptions options = {})
    {
        return exchange(http::Request("GET", std::move(url)), options);
    }

    FakeServer server;
    ServiceSetup setup{1337};
    service::HttpService service = make_service(setup);
};

// The wall clock of these tests reads ...,337 ms: every back-off carries a
// jitter of 337 % 250 = 87 ms.
TEST_F(Send, RetriesTransientStatusesWithBackOffAndRetryAfter)
{
    using ms = std::chrono::milliseconds;
    struct Case {
        char const* name;
        std::vector<Handler> replies;
        std::uint16_t final_status;
        std::size_t attempts;
        std::vector<ms> waits;
    } const cases[] = {
        {"503, 503, 200", {respond(503), respond(503), respond(200, "ok")}, 200, 3, {ms(1087), ms(2087)}},
        {"seven 503s return the seventh", {respond(503)}, 503, 7,
         {ms(1087), ms(2087), ms(4087), ms(8087), ms(16087), ms(30087)}},
        {"429 is retried", {respond(429), respond(200)}, 200, 2, {ms(1087)}},
        {"404 is returned at once", {respond(404)}, 404, 1, {}},
        {"408 is returned at once", {respond(408)}, 408, 1, {}},
        {"499 is returned at once", {respond(499)}, 499, 1, {}},
        {"Retry-After above 60 s waits 60 s", {respond_retry_after(429, "120"), respond(200)}, 200, 2, {ms(60000)}},
        {"Retry-After 0 retries at once", {respond_retry_after(503, "0"), respond(200)}, 200, 2, {ms(0)}},
        {"Retry-After with spaces", {respond_retry_after(503, " 7 "), respond(200)}, 200, 2, {ms(7000)}},
        {"Retry-After with a plus sign", {respond_retry_after(503, "+5"), respond(200)}, 200, 2, {ms(5000)}},
        {"Retry-After as a date falls back",
         {respond_retry_after(503, "Wed, 21 Oct 2015 07:28:00 GMT"), respond(200)}, 200, 2, {ms(1087)}},
        {"Retry-After negative falls back", {respond_retry_after(503, "-5"), respond(200)}, 200, 2, {ms(1087)}},
        {"Retry-After fraction falls back", {respond_retry_after(503, "1.5"), respond(200)}, 200, 2, {ms(1087)}},
        {"Retry-After list falls back", {respond_retry_after(503, "5, 6"), respond(200)}, 200, 2, {ms(1087)}},
    };
    int route = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const path = "/retry/" + std::to_string(route++);
        server.get(path, sequence(c.replies));
        auto const sleeps_before = setup.clock->sleeps().size();
        auto const outcomes_before = setup.outcomes.outcomes().size();
        auto result = get(server.url(path));
        ASSERT_TRUE(result.has_value()) << result.error().display();
        EXPECT_EQ(result->status, c.final_status);
        EXPECT_EQ(server.count(path), c.attempts);
        auto sleeps = setup.clock->sleeps();
        EXPECT_EQ(std::vector<ms>(sleeps.begin() + static_cast<std::ptrdiff_t>(sleeps_before), sleeps.end()), c.waits);
        auto outcomes = setup.outcomes.outcomes();
        EXPECT_EQ(std::vector<bool>(outcomes.begin() + static_cast<std::ptrdiff_t>(outcomes_before), outcomes.end()),
                  std::vector<bool>{true});
    }
}

TEST_F(Send, LogsOneDispatchAndOneWarningPerBackOff)
{
    korvel_testing::LogCapture log("debug");
    server.get("/flaky", sequence({respond(503), respond(503), respond(200, "ok")}));
    ASSERT_TRUE(get(server.url("/flaky")).has_value());
    std::vector<std::string> warnings;
    std::size_t dispatches = 0;
    for (auto const& line : log.lines()) {
        if (line.find("rate limited / transient error; backing off") != std::string::npos)
            warnings.push_back(line);
        if (line.find("dispatching http request") != std::string::npos)
            ++dispatches;
    }
    EXPECT_EQ(dispatches, 1u);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("status=503 attempt=1 delay_ms=1087 url=" + server.url("/flaky")), std::string::npos);
    EXPECT_NE(warnings[1].find("status=503 attempt=2 delay_ms=2087"), std::string::npos);
}

TEST_F(Send, RefusedConnectionIsRetriedOnceAfterHalfASecondThenFails)
{
    auto result = get("http://127.0.0.1:" + std::to_string(refused_port()) + "/x");
    ASSERT_FALSE(result.has_value());
    auto const* transport = result.error().as<NetError::TransportError>();
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(transport->error.is_connect());
    EXPECT_TRUE(result.error().is_transient());
    EXPECT_TRUE(result.error().display().starts_with("error sending request for url (http://127.0.0.1:"));
    EXPECT_EQ(setup.clock->sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)});
    EXPECT_EQ(setup.outcomes.outcomes(), std::vector<bool>{false});
}

TEST_F(Send, ConnectionFailureOnTheHttp1ClientSwitchesToTheDefaultClientOnce)
{
    // A TLS handshake with a server that resets: the connection never comes up.
    RawServer raw([](RawConnection& connection) { connection.reset(); });
    std::string const url = "https://127.0.0.1:" + std::to_string(raw.port()) + "/file";
    struct Case {
        char const* name;
        ClientKind client;
        std::size_t connections;
    } const cases[] = {
        {"default client: first attempt and one retry", ClientKind::Default, 2},
        {"http1 client: first attempt, the switch, one retry", ClientKind::Http1, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const before = raw.connections();
        auto result = get(url, SendOptions{.retries = 1, .limited = true, .client = c.client});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(raw.connections() - before, c.connections);
    }
}

TEST_F(Send, TimeOutOnTheHttp1ClientDoesNotSwitchClients)
{
    setup.client.read_timeout = std::chrono::milliseconds(150);
    auto svc = make_service(setup);
    RawServer raw([](RawConnection& connection) {
        (void)connection.read_head();
        connection.stay_silent(std::chrono::seconds(5));
    });
    auto task = status_of(svc, http::Request("GET", raw.url("/slow")),
                          SendOptions{.retries = 1, .limited = true, .client = ClientKind::Http1});
    auto result = run(std::move(task));
    ASSERT_FALSE(result.has_value());
    auto const* transport = result.error().as<NetError::TransportError>();
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(transport->error.is_timeout());
    EXPECT_EQ(raw.connections(), 2u);
}

TEST_F(Send, RequestWithAStreamingBodyIsTriedOnce)
{
    server.post("/upload", respond(503));
    auto streamed = [] {
        http::Request request("POST", "");
        auto sent = std::make_shared<bool>(false);
        request.body = http::StreamBody{[sent](std::span<char> buffer) -> std::size_t {
                                            if (*sent)
                                                return 0;
                                            *sent = true;
                                            buffer[0] = 'x';
                                            return 1;
                                        },
                                        1};
        return request;
    };
    auto upload = streamed();
    upload.url = server.url("/upload");
    auto answered = exchange(std::move(upload));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->status, 503);
    EXPECT_EQ(server.count("/upload"), 1u);
    EXPECT_EQ(server.requests_to("/upload").at(0).body, "x");

    auto refused = streamed();
    refused.url = "http://127.0.0.1:" + std::to_string(refused_port()) + "/upload";
    auto failed = exchange(std::move(refused));
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<NetError::TransportError>());
    EXPECT_TRUE(setup.clock->sleeps().empty());
}

TEST_F(Send, TheSixtyFifthRequestWaitsForAPermit)
{
    Gate gate;
    server.get("/held", gate.hold(respond(200, "done")));
    std::vector<std::future<NetResult<Exchange>>> pending;
    for (int i = 0; i < 65; ++i) {
        auto task = [](service::HttpService svc, std::string url) -> korvel_common::Task<NetResult<Exchange>> {
            CO_TRY_ASSIGN(response, co_await service::send(std::move(svc), http::Request("GET", std::move(url))));
            CO_TRY_ASSIGN(body, co_await response.bytes());
            co_return Exchange{response.status(), response.url(), text_of(body)};
        };
        pending.push_back(boost::asio::co_spawn(runtime.context(), task(service, server.url("/held")),
                                                boost::asio::use_future));
    }
    ASSERT_TRUE(server.wait_for_requests(64)) << server.requests().size() << " arrived; held " << gate.waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.count("/held"), 64u);
    EXPECT_EQ(service.limiter().available(), 0u);
    EXPECT_EQ(service.limiter().waiting(), 1u);

    gate.release_one();
    ASSERT_TRUE(server.wait_for_requests(65));
    gate.open();
    for (auto& result : pending) {
        auto exchanged = result.get();
        ASSERT_TRUE(exchanged.has_value());
        EXPECT_EQ(exchanged->body, "done");
    }
    EXPECT_EQ(service.limiter().available(), service::MAX_REQUESTS_IN_FLIGHT);
}

TEST_F(Send, UnlimitedRequestsTakeNoPermit)
{
    Gate gate;
    server.get("/held", gate.hold(respond(200)));
    auto task = status_of(service, http::Request("GET", server.url("/held")),
                          SendOptions{.retries = 1, .limited = false, .client = ClientKind::Default});
    auto future = boost::asio::co_spawn(runtime.context(), std::move(task), boost::asio::use_future);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(service.limiter().available(), service::MAX_REQUESTS_IN_FLIGHT);
    gate.open();
    EXPECT_TRUE(future.get().has_value());
}

TEST_F(Send, EveryRequestCarriesTheUserAgentAndAcceptButNoContentCoding)
{
    server.get("/h", respond(200));
    ASSERT_TRUE(get(server.url("/h")).has_value());
    http::Request own("GET", server.url("/h"));
    own.headers.set("User-Agent", "Custom/2");
    own.headers.set("Accept", "application/json");
    ASSERT_TRUE(exchange(std::move(own)).has_value());
    auto requests = server.requests_to("/h");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("user-agent"), "Korvel 1.0.0 (https://vellastra.net)");
    EXPECT_EQ(requests[0].header("accept"), "*/*");
    EXPECT_FALSE(requests[0].has_header("accept-encoding"));
    EXPECT_EQ(requests[1].header("user-agent"), "Custom/2");
    EXPECT_EQ(requests[1].header("accept"), "application/json");
}

TEST_F(Send, ClientTimeOutsDefaultToTenThirtyAndSixHundredSeconds)
{
    http::ClientSettings defaults;
    EXPECT_EQ(defaults.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(defaults.read_timeout, std::chrono::seconds(30));
    EXPECT_EQ(defaults.request_timeout, std::chrono::seconds(600));
    EXPECT_EQ(defaults.max_redirects, 10);
}

TEST_F(Send, SilentServerFailsWithAReadTimeOut)
{
    setup.client.read_timeout = std::chrono::milliseconds(100);
    auto svc = make_service(setup);
    RawServer raw([](RawConnection& connection) {
        (void)connection.read_head();
        connection.stay_silent(std::chrono::seconds(5));
    });
    auto task = status_of(svc, http::Request("GET", raw.url("/silent")), without_retries());
    auto result = run(std::move(task));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().as<NetError::TransportError>()->error.is_timeout());
    EXPECT_EQ(result.error().display(), "error sending request for url (" + raw.url("/silent") +
                                            "): operation timed out: no data received for 100 ms");
}

TEST_F(Send, BodyThatKeepsTrickingInFailsAtTheRequestTimeOut)
{
    server.get("/trickle", [](RecordedRequest const&, Reply& reply) { reply.generated(1'000'000, 20'000); });
    http::Request request("GET", server.url("/trickle"));
    request.timeout = std::chrono::milliseconds(300);
    auto result = exchange(std::move(request), without_retries());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().as<NetError::TransportError>()->error.is_timeout());
}

TEST_F(Send, ConfigurationReplacedInFlightAppliesToLaterRequestsOnly)
{
    FakeServer tls(tls_server());
    setup.client.connect_to = {tls.connect_to_any(443)};
    auto config = service::NetConfig::built_in();
    config.curseforge_api_key = "first-key";
    auto svc = make_service(setup, config);
    Gate gate;
    tls.get("/v1/mods/1", gate.hold(respond(200)));
    auto early = boost::asio::co_spawn(runtime.context(),
                                       status_of(svc, http::Request("GET", "https://api.curseforge.com/v1/mods/1")),
                                       boost::asio::use_future);
    ASSERT_TRUE(tls.wait_for_requests(1));
    config.curseforge_api_key = "second-key";
    svc.set_config(config);
    gate.open();
    ASSERT_TRUE(early.get().has_value());
    ASSERT_TRUE(run(status_of(svc, http::Request("GET", "https://api.curseforge.com/v1/mods/1"))).has_value());
    auto requests = tls.requests_to("/v1/mods/1");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("x-api-key"), "first-key");
    EXPECT_EQ(requests[1].header("x-api-key"), "second-key");
}

// One test of the real clock: a Retry-After of 0 and the first transport
// retry's half second, with the wall-clock jitter source.
TEST(SendWithRealClock, WaitsForRealWithTheDefaultClock)
{
    korvel_common::Runtime runtime({.worker_threads = 2, .max_blocking_threads = 4});
    FakeServer server;
    server.get("/again", sequence({respond_retry_after(503, "0"), respond(200, "ok")}));
    service::ServiceOptions options;
    options.outcome_hook = [](bool) {};
    auto svc = service::HttpService::create(service::NetConfig::built_in(), std::move(options)).value();
    auto retried = runtime.block_on(status_of(svc, http::Request("GET", server.url("/again"))));
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(*retried, 200);

    auto const started = std::chrono::steady_clock::now();
    auto refused = runtime.block_on(
        status_of(svc, http::Request("GET", "http://127.0.0.1:" + std::to_string(refused_port()) + "/")));
    EXPECT_FALSE(refused.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));

    auto const delay = service::backoff_delay(1);
    EXPECT_GE(delay, std::chrono::milliseconds(1000));
    EXPECT_LE(delay, std::chrono::milliseconds(1249));
}

} // namespace
} // namespace korvel_net
