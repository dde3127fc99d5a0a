/*
 * Runs the HTTP client against a real server on the loopback interface, started afresh for each
 * test. A request is sent through the client that belongs to the world, and its callback runs as
 * frames are stepped, so the tests send first and then pump the world until an answer arrives.
 * They cover what a good answer carries, how failures are reported, that frames keep going while a
 * request waits, and that dropped requests stay silent.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/local_http_server.h"

using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResponse;
using testing_support::LocalHttpServer;
using testing_support::PumpUntil;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Routes are registered before Start, so they are in place when the first request can
        // arrive.
        server.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hi", "text/plain");
        });
        server.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Header and body come back in one string, so a single comparison proves that both
            // arrived: "abc" and {"a":1} give abc|{"a":1}.
            res.set_content(req.get_header_value("X-Test") + "|" + req.body, "text/plain");
        });
        server.server.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        server.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Long enough to outlast the 0.2 s limit of the timeout case, and to keep a request
            // pending while other tests step a few frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            res.set_content("late", "text/plain");
        });
        server.server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // One byte over the limit, so size alone decides the refusal.
            res.set_content(std::string(HttpClient::kMaxResponseBytes + 1, 'x'), "text/plain");
        });
        server.server.Get("/from", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.remote_addr, "text/plain");
        });
        server.Start();
    }

    // Sends and steps the world until the callback has run.
    std::optional<HttpResponse> Fetch(HttpRequest r) {
        std::optional<HttpResponse> got;
        client().Send(std::move(r), [&](const HttpResponse& res) { got = res; });
        // If pumping ends without an answer, got stays empty and the caller's ASSERT_TRUE reports
        // it.
        PumpUntil(world, [&] { return got.has_value(); });
        return got;
    }
    HttpClient& client() { return world.Get<HttpClient>(); }
    std::string Url(const std::string& path) const { return server.base() + path; }

    // Members are destroyed in reverse order, so the world goes first, while the server still
    // exists.
    LocalHttpServer server;
    platform::World world{platform::WorldOptions{.name = "t", .seed = 1}};
};

TEST_F(HttpClientTest, GetAndPostCarryHeadersAndBody) {
    auto get = Fetch({.url = Url("/hello")});
    ASSERT_TRUE(get);
    EXPECT_TRUE(get->ok()) << get->error;
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->text, "hi");

    auto post =
        Fetch({.method = "POST", .url = Url("/echo"), .headers = {{"X-Test", "abc"}}, .body = "{\"a\":1}"});
    ASSERT_TRUE(post);
    EXPECT_TRUE(post->ok()) << post->error;
    EXPECT_EQ(post->text, "abc|{\"a\":1}");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[1].method, "POST");
}

TEST_F(HttpClientTest, FailuresCarryTheReason) {
    // A port that was just free: nothing listens there.
    int closedPort = testing_support::FreeLoopbackPort();
    struct Case {
        const char* what;
        HttpRequest request;
        long status;
        // Some of these leave out the first letter ("onnect", "imed out"), so they match whether
        // or not the message capitalises it.
        const char* errorContains;
    };
    // Status is 0 where no HTTP answer came back, but the oversized answer keeps its 200, so
    // callers must ask ok() and not the status alone. The "\r\n" in the header value would begin a
    // second header line on the wire, so that request has to fail before it is sent.
    const Case cases[] = {
        {"HTTP error status", {.url = Url("/fail")}, 500, "HTTP status 500: broken"},
        {"unknown path", {.url = Url("/nothing")}, 404, "HTTP status 404"},
        {"nobody listening", {.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"}, 0, "onnect"},
        {"timeout", {.url = Url("/slow"), .timeoutSeconds = 0.2}, 0, "imed out"},
        {"answer too large", {.url = Url("/huge")}, 200, "larger than"},
        {"header injection", {.url = Url("/hello"), .headers = {{"X", "a\r\nY: b"}}}, 0, "bad header"},
        {"no scheme but ours", {.url = "file:///etc/passwd"}, 0, "rotocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = Fetch(c.request);
        ASSERT_TRUE(res);
        EXPECT_FALSE(res->ok());
        EXPECT_EQ(res->status, c.status);
        EXPECT_NE(res->error.find(c.errorContains), std::string::npos) << res->error;
    }
}

TEST_F(HttpClientTest, FramesGoOnWhileARequestIsPendingAndTheCallbackRunsOnTheMainLoop) {
    std::optional<HttpResponse> got;
    platform::World* current = nullptr;
    auto id = client().Send({.url = Url("/slow")}, [&](const HttpResponse& res) {
        got = res;
        // Read inside the callback, because the current world is a property of the moment the
        // callback runs.
        current = platform::World::CurrentOrNull();
    });
    // If a frame waited for the answer, the request would be finished after these steps and the
    // two checks below would fail.
    for (int i = 0; i < 5; ++i) world.Frame(1.0 / 60);
    EXPECT_TRUE(client().IsPending(id));
    EXPECT_FALSE(got);
    ASSERT_TRUE(PumpUntil(world, [&] { return got.has_value(); }));
    EXPECT_EQ(got->text, "late");
    EXPECT_EQ(current, &world);
    EXPECT_FALSE(client().IsPending(id));
    EXPECT_EQ(client().pendingCount(), 0u);
}

TEST_F(HttpClientTest, ARequestThatFailsAtOnceStillAnswersInALaterFrame) {
    bool called = false;
    client().Send({.url = ""}, [&](const HttpResponse&) { called = true; });
    // Send has to return before the callback runs even when an empty URL fails at once, so a
    // caller can store the id first. One frame is then enough to deliver the failure.
    EXPECT_FALSE(called);
    world.Frame(1.0 / 60);
    EXPECT_TRUE(called);
}

TEST_F(HttpClientTest, ADeadOwnerOrACancelDropsTheRequestWithoutItsCallback) {
    int calls = 0;
    auto owner = std::make_shared<platform::Life>();
    client().Send(
        {.url = Url("/slow")}, [&](const HttpResponse&) { ++calls; }, owner);
    auto cancelled = client().Send({.url = Url("/slow")}, [&](const HttpResponse&) { ++calls; });
    world.Frame(1.0 / 60);
    // The test still holds its shared_ptr, so the flag alone marks the owner as dead.
    owner->alive = false;
    client().Cancel(cancelled);
    ASSERT_TRUE(PumpUntil(world, [&] { return client().pendingCount() == 0; }));
    // Keeps stepping past the server's 800 ms, so that a late answer would show up as a call.
    testing_support::PumpFor(world, 1.0);
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, ARequestCanBeSentFromAnotherLoopbackAddress) {
    auto res = Fetch({.url = Url("/from"), .sourceAddress = "127.0.0.2"});
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->ok()) << res->error;
    EXPECT_EQ(res->text, "127.0.0.2");
}

}  // namespace
