// The dedicated server with -agones against a stand-in for the Agones SDK sidecar on loopback, which
// answers the SDK's REST routes the way the sidecar does and records the calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "e2e/support/child_process.h"
#include "e2e/support/udp_client.h"
#include "support/local_http_server.h"

using e2e::ChildProcess;
using e2e::RunUntil;
using e2e::UdpClient;
using e2e::Worlds;

namespace {

// Must exist before the server process starts, because the child reads the port from the
// environment it inherits.
struct Sidecar {
    testing_support::LocalHttpServer http;
    Sidecar() {
        // All the routes give the same empty JSON object; the tests judge the calls received, not
        // the replies.
        for (const char* route : {"/ready", "/health", "/allocate", "/shutdown"})
            http.server.Post(route, [](const httplib::Request&, httplib::Response& res) {
                res.set_content("{}", "application/json");
            });
        // The routes are registered first, and the variable is set afterwards because the port is
        // read from the started server.
        http.Start();
        ::setenv("AGONES_SDK_HTTP_PORT", std::to_string(http.port()).c_str(), 1);
    }
    ~Sidecar() { ::unsetenv("AGONES_SDK_HTTP_PORT"); }
    // The routes called, in order, health pings left out.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        // How many pings arrive depends on timing, so leaving them out gives a sequence that can
        // be compared exactly.
        for (const auto& r : http.received())
            if (r.path != "/health") calls.push_back(r.method + " " + r.path);
        return calls;
    }
    int Pings() const {
        int n = 0;
        // Adds 1 for each entry where both comparisons hold, so a request to /health by another
        // method is not counted.
        for (const auto& r : http.received()) n += r.method == "POST" && r.path == "/health";
        return n;
    }
};

// The servers here are started with port 0, so the real port is found only in their output:
// "server start on port:40123" gives 40123, and -1 means the line is not there.
int StartedPort(const ChildProcess& server) {
    std::smatch m;
    // Kept in a variable because the match refers into this string and is read after the search.
    const std::string out = server.Output();
    return std::regex_search(out, m, std::regex("server start on port:(\\d+)")) ? std::stoi(m[1]) : -1;
}

// For waiting on the other process alone: it sleeps and steps no client world. Where a client has
// to make progress, the tests use RunUntil.
bool Eventually(const std::function<bool()>& done, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST(Agones, ReadyWhenListeningHealthPingsAllocatedAtTheFirstPlayerAndShutdownWhenTheMatchIsOver) {
    Sidecar sidecar;
    ChildProcess server(VELKOR_SERVER_BINARY, {"-agones", "-scene", "scenes/session.json", "-port", "0",
                                               "-url", "127.0.0.1:9/none"});
    // Listening and the Ready call are waited for separately, as the call may be recorded a little
    // after the line is printed.
    ASSERT_TRUE(server.WaitFor("server start on port:")) << server.Output();
    ASSERT_TRUE(Eventually([&] { return !sidecar.Calls().empty(); }, 5)) << server.Output();
    // Exact equality also proves that Allocate is not called while nobody has joined.
    EXPECT_EQ(sidecar.Calls(), std::vector<std::string>{"POST /ready"});
    // Pings start with the process and go on every 2 s.
    EXPECT_TRUE(Eventually([&] { return sidecar.Pings() >= 2; }, 6)) << server.Output();

    const int port = StartedPort(server);
    // Rejects -1 before the cast below, which would turn it into 65535.
    ASSERT_GT(port, 0);
    UdpClient alice(static_cast<uint16_t>(port), "Alice", "alice");
    ASSERT_TRUE(RunUntil(Worlds({&alice}), [&] { return alice.connected(); })) << server.Output();
    // Waits for the number of calls only; the next line then checks which they are, so a wrong
    // second call fails with its name.
    EXPECT_TRUE(Eventually([&] { return sidecar.Calls().size() >= 2; }, 5));
    EXPECT_EQ(sidecar.Calls(), (std::vector<std::string>{"POST /ready", "POST /allocate"}));

    // The last player leaving ends the match: the server stops by itself and says Shutdown.
    alice.net().Shutdown();
    // The condition is never true, so this steps the client for the full 0.3 s and lets its
    // goodbye go out.
    RunUntil(
        Worlds({&alice}), [] { return false; }, 0.3);
    // Wait sends no stop request, unlike Stop in the next test, so status 0 means the server ended
    // on its own. The calls are compared after the exit, when no more can come.
    EXPECT_EQ(server.Wait(10), 0) << server.Output();
    EXPECT_EQ(sidecar.Calls(), (std::vector<std::string>{"POST /ready", "POST /allocate", "POST /shutdown"}))
        << server.Output();
}

TEST(Agones, AStopSignalSaysShutdownAndAMissingSidecarIsLoggedOnceWhileThePlayGoesOn) {
    {
        // The inner block ends the first server and then its sidecar, whose destructor clears the
        // variable, before the second half sets it to a port where nothing listens.
        Sidecar sidecar;
        ChildProcess server(VELKOR_SERVER_BINARY, {"-agones", "-scene", "scenes/session.json", "-port", "0",
                                                   "-url", "127.0.0.1:9/none"});
        // Ready must have been recorded before the stop, or the sequence below could lack it.
        ASSERT_TRUE(Eventually([&] { return !sidecar.Calls().empty(); }, 10)) << server.Output();
        EXPECT_EQ(server.Stop(), 0);
        // No player joined, so there is no Allocate between the two.
        EXPECT_EQ(sidecar.Calls(), (std::vector<std::string>{"POST /ready", "POST /shutdown"}));
    }
    ::setenv("AGONES_SDK_HTTP_PORT", std::to_string(testing_support::FreeLoopbackPort()).c_str(), 1);
    ChildProcess server(VELKOR_SERVER_BINARY, {"-agones", "-scene", "scenes/session.json", "-port", "0",
                                               "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server.WaitFor("server start on port:")) << server.Output();
    // Two health pings' time: one warning, and the server still takes players.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The start line was waited for above, so the port is present and not -1.
    UdpClient bob(static_cast<uint16_t>(StartedPort(server)), "Bob", "bob");
    EXPECT_TRUE(RunUntil(Worlds({&bob}), [&] { return bob.connected(); })) << server.Output();
    const std::string out = server.Output();
    // Counts the occurrences in the output. Ready and the pings at about 0 and 2 s have all failed
    // by now, yet exactly one warning is expected: none would hide the problem, and one per call
    // would flood the log.
    size_t warnings = 0;
    for (auto at = out.find("agones: the SDK at"); at != std::string::npos;
         at = out.find("agones: the SDK at", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << out;
    ::unsetenv("AGONES_SDK_HTTP_PORT");
}
