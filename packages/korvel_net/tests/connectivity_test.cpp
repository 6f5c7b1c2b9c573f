#include "korvel_net/status/connectivity.hpp"

#include "support.hpp"

#include <korvel_fake_world/raw_server.hpp>

namespace korvel_net {
namespace {

using namespace korvel_fake_world;
using namespace testing;
using status::ConnectivityStatus;

constexpr ConnectivityStatus ALL_UP{true, true, true};
constexpr ConnectivityStatus OFFLINE{false, false, false};

std::string status_document(std::string const& state_json)
{
    return R"({"data":{"id":"x","attributes":{"aggregate_state":)" + state_json + R"(,"name":"Vellastra"}}})";
}

class Connectivity : public korvel_testing::RuntimeTest {
protected:
    Connectivity()
    {
        server.get("/generate_204", respond(204));
        server.get("/", respond(404, "not here"));
        endpoints.probe = server.url("/generate_204");
        endpoints.game_services = server.url("/");
        endpoints.status_document = server.url("/index.json");
        endpoints.probe_timeout = std::chrono::milliseconds(300);
    }
    ~Connectivity() override
    {
        if (checker) {
            checker->stop();
            wait_until([&] { return checker->finished(); });
        }
    }

    ConnectivityStatus check() { return run(status::check_services(service.client(service::ClientKind::Default), endpoints)); }

    static bool wait_until(std::function<bool()> done)
    {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }

    void start()
    {
        if (!checker)
            checker = status::ConnectivityChecker::create(setup.clock);
        checker->start(runtime.executor(), service, endpoints);
        ASSERT_TRUE(wait_until([&] { return checker->version() >= 1; }));
    }

    FakeServer server;
    ServiceSetup setup;
    service::HttpService service = make_service(setup);
    status::StatusEndpoints endpoints;
    std::shared_ptr<status::ConnectivityChecker> checker;
};

TEST_F(Connectivity, StatusDocumentStatesDecideTheMakersFlag)
{
    struct Case {
        char const* name;
        Handler document;
        bool vellastra_up;
    } const cases[] = {
        {"operational", respond_json(200, status_document(R"("operational")")), true},
        {"degraded", respond_json(200, status_document(R"("degraded")")), false},
        {"capital letter", respond_json(200, status_document(R"("Operational")")), false},
        {"empty state", respond_json(200, status_document(R"("")")), false},
        {"operational with an error status", respond_json(503, status_document(R"("operational")")), true},
        {"garbage page", respond(502, "<html>Bad gateway</html>", "text/html"), true},
        {"no data member", respond_json(200, R"({"meta":{}})"), true},
        {"state is a number", respond_json(200, status_document("3")), true},
        {"stall while the body arrives",
         [](RecordedRequest const&, Reply& reply) { reply.stall_body(std::chrono::seconds(2), status_document(R"("degraded")")); },
         true},
        {"stall before the answer", [](RecordedRequest const&, Reply& reply) {
             reply.stall(std::chrono::seconds(2));
             reply.status(200);
         },
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        server.get("/index.json", c.document);
        EXPECT_EQ(check(), (ConnectivityStatus{true, true, c.vellastra_up}));
    }
}

TEST_F(Connectivity, OfflineCheckAsksNothingElse)
{
    endpoints.probe = "http://127.0.0.1:" + std::to_string(refused_port()) + "/generate_204";
    server.get("/index.json", respond_json(200, status_document(R"("operational")")));
    EXPECT_EQ(check(), OFFLINE);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Connectivity, AnyAnswerCountsAsReachable)
{
    server.get("/generate_204", respond(500));
    server.get("/index.json", respond_json(200, status_document(R"("operational")")));
    EXPECT_EQ(check(), ALL_UP);
    RawServer silent([](RawConnection& connection) {
        (void)connection.read_head();
        connection.stay_silent(std::chrono::seconds(2));
    });
    endpoints.game_services = silent.url("/");
    EXPECT_EQ(check(), (ConnectivityStatus{true, false, true}));
}

TEST_F(Connectivity, ChecksRunAtStartAndOnWakesOnly)
{
    server.get("/index.json", respond_json(200, status_document(R"("operational")")));
    checker = status::ConnectivityChecker::create(setup.clock);
    EXPECT_EQ(checker->current(), ALL_UP);
    auto subscription = checker->subscribe();
    EXPECT_FALSE(subscription.has_changed());
    start();
    EXPECT_EQ(checker->checks(), 1u);
    EXPECT_TRUE(subscription.has_changed());
    EXPECT_EQ(run(subscription.changed()), ALL_UP);
    EXPECT_FALSE(subscription.has_changed());

    // A success while online wakes nothing.
    checker->note_request_outcome(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(checker->checks(), 1u);

    // A failure wakes one check, which publishes even an unchanged value.
    checker->note_request_outcome(false);
    ASSERT_TRUE(wait_until([&] { return checker->version() >= 2; }));
    EXPECT_EQ(checker->checks(), 2u);
    EXPECT_TRUE(subscription.has_changed());

    // A second start has no effect.
    checker->start(runtime.executor(), service, endpoints);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(checker->checks(), 2u);
}

TEST_F(Connectivity, WakesDuringACheckAddUpToOneMoreCheck)
{
    Gate gate;
    server.get("/index.json", gate.hold(respond_json(200, status_document(R"("operational")"))));
    checker = status::ConnectivityChecker::create(setup.clock);
    checker->start(runtime.executor(), service, endpoints);
    ASSERT_TRUE(server.wait_for_requests(3));
    checker->note_request_outcome(false);
    checker->request_recheck();
    gate.open();
    ASSERT_TRUE(wait_until([&] { return checker->checks() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(checker->checks(), 2u);
}

TEST_F(Connectivity, PinReplacesThePublishedStatusUntilCleared)
{
    server.get("/index.json", respond_json(200, status_document(R"("operational")")));
    start();
    ConnectivityStatus const services_down{true, false, false};
    checker->pin(services_down);
    EXPECT_EQ(checker->current(), services_down);
    EXPECT_EQ(checker->pinned(), services_down);
    checker->request_recheck();
    ASSERT_TRUE(wait_until([&] { return checker->checks() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(checker->current(), services_down);

    checker->pin(std::nullopt);
    ASSERT_TRUE(wait_until([&] { return checker->checks() >= 3 && checker->current() == ALL_UP; }));
    EXPECT_FALSE(checker->pinned().has_value());
}

TEST_F(Connectivity, ChecksWhileOfflineArePacedNotLooped)
{
    endpoints.probe = "http://127.0.0.1:" + std::to_string(refused_port()) + "/generate_204";
    start();
    EXPECT_EQ(checker->current(), OFFLINE);
    // While the status says offline every outcome wakes the checker; each
    // following check waits for the rest of the interval since the last began.
    checker->note_request_outcome(true);
    ASSERT_TRUE(wait_until([&] { return checker->checks() >= 2; }));
    auto sleeps = setup.clock->sleeps();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], std::chrono::seconds(8));
}

} // namespace
} // namespace korvel_net
