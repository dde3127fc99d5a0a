/*
 * Sends real requests through the world's HTTP client to a local server, and checks both what
 * arrives there and what comes back to the callbacks. The fixture holds the answers the server
 * will give, and Run drives one routine from its start to its end by stepping the world. A usable
 * answer reaches the callback, while a failed or unreadable one only leaves an error in the log.
 * The prefix test needs no server, because it only reads the setting.
 */
#include "session/http_helper.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/http/http_client.h"
#include "session/server_info_api.h"
#include "support/local_http_server.h"

using session::HttpHelper;
using session::ServerInfo;
using session::ServerInfoApi;
using testing_support::LocalHttpServer;
using testing_support::PumpFor;
using testing_support::PumpUntil;

namespace {

// A directory stand-in whose answers the test sets, under the default path.
class HttpHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes one handler per key. The handler looks its text up when a request comes in, so a
        // test can change the answer after the server has started.
        auto answer = [this](const std::string& key) {
            return [this, key](const httplib::Request&, httplib::Response& res) {
                // Requests are handled on the server's threads while the test thread may be
                // changing the answers.
                std::lock_guard lock(mutex);
                res.status = status;
                res.set_content(answers[key], "text/plain");
            };
        };
        server.server.Post("/velkor-support/server", answer("create"));
        server.server.Post("/velkor-support/server/update", answer("update"));
        server.server.Get("/velkor-support/server/list", answer("list"));
        // The id is matched but not used: every heartbeat gets the same answer, negative ids
        // included.
        server.server.Get(R"(/velkor-support/server/heartbeat/(-?\d+))", answer("heartbeat"));
        server.Start();
    }

    void MakeWorld(std::vector<std::string> args) {
        // The arguments are fixed when a world is constructed, so each test builds its own here
        // instead of in SetUp.
        world.emplace(platform::WorldOptions{.name = "t", .seed = 1, .args = std::move(args)});
    }
    void MakeWorldWithUrl(const std::string& pathCase = "/velkor-support") {
        // The port is known because SetUp has already started the server.
        MakeWorld({"-url", "127.0.0.1:" + std::to_string(server.port()) + pathCase});
    }
    void Answer(const std::string& key, std::string text, int httpStatus = 200) {
        std::lock_guard lock(mutex);
        answers[key] = std::move(text);
        // There is one status for all the routes, so the latest call decides it for each of them:
        // after a 503 for "update", "create" answers 503 as well.
        status = httpStatus;
    }
    // Starts `routine` and steps the world until the server has answered and the routine has ended.
    void Run(HttpHelper::Routine routine) {
        // Taken before the routine starts, so that a quick request cannot slip in uncounted. A
        // failed ASSERT below leaves only this function; the calling test goes on.
        size_t before = server.received().size();
        world->StartRoutine(owner, std::move(routine));
        ASSERT_TRUE(PumpUntil(*world, [&] { return server.received().size() > before; }));
        ASSERT_TRUE(
            PumpUntil(*world, [&] { return world->Get<platform::HttpClient>().pendingCount() == 0; }));
        // With nothing pending any more, one more frame lets the routine resume and hand over its
        // answer.
        world->Frame(1.0 / 60);
    }
    int Errors() { return world->log().Count(platform::LogLevel::Error, ""); }

    LocalHttpServer server;
    std::mutex mutex;
    std::map<std::string, std::string> answers;
    int status = 200;
    std::optional<platform::World> world;
    // The life the routines are tied to; clearing its `alive` flag makes them drop their answers.
    platform::LifeToken owner = std::make_shared<platform::Life>();
};

TEST_F(HttpHelperTest, RequestsGoToThePrefixWithTheirPathMethodAndJsonBody) {
    // The option is lower-cased by the command-line table, so a mixed-case path reaches the lower-case one.
    MakeWorldWithUrl("/Velkor-SUPPORT");
    Answer("create", "9");
    Answer("update", "true");
    Answer("heartbeat", "false");
    Answer("list", "[]");
    std::vector<std::string> got;
    // The id, address and player count stay at their defaults, yet the body below must still
    // contain them. The name must arrive as plain UTF-8, without escapes.
    ServerInfo info{.name = "Velkor 服务器", .port = 5555, .maxPlayer = 10};
    // Run waits for the end of each request, so the results are collected in the order of the
    // calls.
    Run(ServerInfoApi::CreateServerInfo(info,
                                        [&](int32_t id) { got.push_back("id " + std::to_string(id)); }));
    info.currentPlayer = 3;
    Run(ServerInfoApi::UpdateServerInfo(info,
                                        [&](bool ok) { got.push_back(ok ? "updated" : "not updated"); }));
    Run(ServerInfoApi::Heartbeat(2, [&](bool ok) { got.push_back(ok ? "alive" : "not alive"); }));
    Run(ServerInfoApi::GetServerInfoArray(
        [&](std::vector<ServerInfo> l) { got.push_back(std::to_string(l.size())); }));
    // "not alive" is a valid answer of false: it reaches the callback and is not logged as an
    // error.
    EXPECT_EQ(got, (std::vector<std::string>{"id 9", "updated", "not alive", "0"}));

    auto seen = server.received();
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /velkor-support/server");
    EXPECT_EQ(seen[0].contentType, "application/json;charset=utf-8");
    EXPECT_EQ(seen[0].body,
              R"({"id":0,"name":"Velkor 服务器","address":"","port":5555,"maxPlayer":10,"currentPlayer":0})");
    EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /velkor-support/server/update");
    EXPECT_EQ(seen[1].contentType, "application/json;charset=utf-8");
    // The closing brace in the searched text also shows that this key is written last.
    EXPECT_NE(seen[1].body.find(R"("currentPlayer":3})"), std::string::npos);
    EXPECT_EQ(seen[2].method + " " + seen[2].path, "GET /velkor-support/server/heartbeat/2");
    EXPECT_EQ(seen[3].method + " " + seen[3].path, "GET /velkor-support/server/list");
    EXPECT_EQ(Errors(), 0);
}

TEST(HttpHelper, TheDefaultPrefixAppliesWithoutTheOptionAndTheOptionWinsLowerCased) {
    struct Case {
        std::vector<std::string> args;
        const char* prefix;
        int schemeWarnings;
    };
    const Case cases[] = {
        {{}, "127.0.0.1:8080/velkor-support", 0},
        {{"-url", "Dir.Example:9000/X"}, "dir.example:9000/x", 0},
        // Without a value the option cannot name a directory: the default stays.
        {{"-url"}, "127.0.0.1:8080/velkor-support", 0},
        // A scheme would double up in the URL; it is dropped with a warning.
        {{"-url", "HTTP://h:1/p"}, "h:1/p", 1},
    };
    for (const auto& c : cases) {
        // A new world for each case, since the prefix comes from the arguments of the world in
        // scope.
        platform::World w(platform::WorldOptions{.name = "t", .seed = 1, .args = c.args});
        platform::World::Scope scope(w);
        EXPECT_EQ(HttpHelper::RefreshedUrlPrefix(), c.prefix);
        EXPECT_EQ(w.log().Count(platform::LogLevel::Warning, "should not include a scheme"),
                  c.schemeWarnings);
    }
}

TEST_F(HttpHelperTest, AFailedOrUnreadableAnswerIsLoggedAndGivesNoCallback) {
    MakeWorldWithUrl();
    struct Case {
        const char* what;
        const char* key;
        const char* text;
        int status;
        const char* logged;
    };
    // The first case sends a well-formed id with status 500, so the status has to be checked
    // before the text. The others with status 200 fail on the text alone.
    const Case cases[] = {
        {"HTTP error", "create", "7", 500, "HTTP status 500"},
        {"id not a number", "create", "seven", 200, "is not a server id"},
        {"update not a boolean", "update", "ok", 200, "is not true or false"},
        {"heartbeat not a boolean", "heartbeat", "", 200, "is not true or false"},
        {"empty list text", "list", "", 200, "is not a list of servers"},
        {"list of the wrong records", "list", R"([{"id":"x"}])", 200, "is not a list of servers"},
        // A garbage answer is shown with its control bytes escaped: it cannot forge a line of this log.
        {"garbage id", "create", "1\n[00:00:00] [server] [info] forged\x1b[2J", 200,
         "\"1\\n[00:00:00] [server] [info] forged\\x1b[2J\""},
        {"garbage error page", "update", "down\r\nfor\x07maintenance", 503,
         "HTTP status 503: down\\r\\nfor\\x07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.key, c.text, c.status);
        // All cases share one world, so without this the count below would include errors of
        // earlier cases.
        world->log().ClearCaptured();
        int calls = 0;
        // Copied into a string so that the comparisons below compare text, not pointers.
        std::string k = c.key;
        ServerInfo info{.port = 1};
        if (k == "create") Run(ServerInfoApi::CreateServerInfo(info, [&](int32_t) { ++calls; }));
        if (k == "update") Run(ServerInfoApi::UpdateServerInfo(info, [&](bool) { ++calls; }));
        if (k == "heartbeat") Run(ServerInfoApi::Heartbeat(2, [&](bool) { ++calls; }));
        if (k == "list") Run(ServerInfoApi::GetServerInfoArray([&](std::vector<ServerInfo>) { ++calls; }));
        EXPECT_EQ(calls, 0);
        // Exactly one error, so a failure must not be reported twice on its way up.
        EXPECT_EQ(world->log().Count(platform::LogLevel::Error, c.logged), 1)
            << world->log().captured().size();
    }
}

TEST_F(HttpHelperTest, ADirectoryThatIsDownIsLoggedWithTheUrlAndNothingIsRetried) {
    MakeWorld(
        {"-url", "127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/velkor-support"});
    int calls = 0;
    // Started directly instead of through Run, which would wait for a request that the fixture's
    // server never receives.
    world->StartRoutine(owner, HttpHelper::GetRequest("/server/list", [&](const std::string&) { ++calls; }));
    ASSERT_TRUE(PumpUntil(*world, [&] { return Errors() > 0; }));
    // Leaves time for a second attempt to show up, if there were one.
    PumpFor(*world, 0.3);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Errors(), 1);
    // This and the next check match two parts of the same line, leaving out the port, which
    // differs from run to run.
    EXPECT_EQ(world->log().Count(platform::LogLevel::Error, "GET http://127.0.0.1:"), 1);
    EXPECT_EQ(world->log().Count(platform::LogLevel::Error, "/velkor-support/server/list failed: "), 1);

    // The same failure again and again (a heartbeat every 15 s) is one line, then a count now and then.
    for (int i = 0; i < 11; ++i)
        world->StartRoutine(owner, HttpHelper::GetRequest("/server/heartbeat/" + std::to_string(i), {}));
    ASSERT_TRUE(PumpUntil(*world, [&] { return Errors() >= 2; }));
    // Lets the remaining requests finish, so that a third line would be noticed.
    PumpFor(*world, 0.5);
    EXPECT_EQ(Errors(), 2);
    EXPECT_EQ(world->log().Count(platform::LogLevel::Error, "(10 times in a row now)"), 1);
}

TEST_F(HttpHelperTest, ARoutineWhoseOwnerIsGoneDropsItsAnswer) {
    MakeWorldWithUrl();
    // A valid id, so only the ended owner can explain why the callback is not called.
    Answer("create", "5");
    int calls = 0;
    world->StartRoutine(owner, ServerInfoApi::CreateServerInfo({.port = 1}, [&](int32_t) { ++calls; }));
    world->Frame(1.0 / 60);  // the request is out
    owner->alive = false;
    PumpFor(*world, 0.3);
    EXPECT_EQ(calls, 0);
    // The request itself still has to come to an end and not stay pending in the client.
    EXPECT_EQ(world->Get<platform::HttpClient>().pendingCount(), 0u);
}

}  // namespace
