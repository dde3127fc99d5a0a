// The dedicated server as an operator runs it: its command line, its exit codes and the log lines
// an operator reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "e2e/directory/directory_process.h"
#include "e2e/support/child_process.h"
#include "e2e/support/udp_client.h"

using e2e::ChildProcess;
using e2e::RunUntil;
using e2e::UdpClient;
using e2e::Worlds;
using testing_support::DirectoryProcess;

namespace {

// The port of the "server start on port:" line, or -1.
int StartedPort(const ChildProcess& server) {
    std::smatch m;
    // The output is kept in a named string because the match holds iterators into it, which a
    // temporary would leave dangling.
    const std::string out = server.Output();
    static const std::regex line("server start on port:(\\d+)");
    return std::regex_search(out, m, line) ? std::stoi(m[1]) : -1;
}

}  // namespace

// Each case runs its own process to the end and checks two things: the exit status and the exact
// wording, with the key and, where there is one, the rejected value.
TEST(ServerOperations, AMissingOrBadValueStopsItWithStatus2NamingTheKeyAndValue) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // A value that begins with a dash counts as missing, so "-5" gives "-max needs a value" and
    // not a range error, and in "-port -max 4" it is -port that is reported. "70000" and "0" are
    // read as values and fail the range 1..65535 from either side.
    const Case cases[] = {
        {{"-min", "70000"}, "invalid value for -min: \"70000\" (expected 1..65535)"},
        {{"-max", "-5"}, "-max needs a value"},
        {{"-max", "0"}, "invalid value for -max: \"0\" (expected 1..65535)"},
        {{"-port", "-max", "4"}, "-port needs a value"},
        {{"-name"}, "-name needs a value"},
    };
    for (const auto& c : cases) {
        ChildProcess bad(VELKOR_SERVER_BINARY, c.args);
        // Wait gives -1 if the process is still running after 10 s, so a server that accepted the
        // bad value and started fails here instead of hanging the test; the destructor then stops
        // it.
        EXPECT_EQ(bad.Wait(10), 2) << c.says;
        EXPECT_NE(bad.Output().find(c.says), std::string::npos) << bad.Output();
    }
    ChildProcess help(VELKOR_SERVER_BINARY, {"-help"});
    EXPECT_EQ(help.Wait(10), 0);
    EXPECT_NE(help.Output().find("game data is read from "), std::string::npos) << help.Output();
}

TEST(ServerOperations, APortThatIsTakenStopsItWithStatus1) {
    const uint16_t port = e2e::PickPort(11);
    ChildProcess first(VELKOR_SERVER_BINARY, {"-scene", "scenes/session.json", "-port", std::to_string(port),
                                              "-url", "127.0.0.1:9/none"});
    // The first server must hold the port before the second starts, or it would be open which of
    // the two fails.
    ASSERT_TRUE(first.WaitFor("server start on port:" + std::to_string(port))) << first.Output();
    ChildProcess second(VELKOR_SERVER_BINARY, {"-scene", "scenes/session.json", "-port", std::to_string(port),
                                               "-url", "127.0.0.1:9/none"});
    // Status 1 keeps a failure to listen apart from status 2, which a bad command line gives.
    EXPECT_EQ(second.Wait(15), 1) << second.Output();
    EXPECT_NE(second.Output().find("cannot listen on UDP port " + std::to_string(port)), std::string::npos)
        << second.Output();
    // Stop returns 0 only when the process ends by itself after SIGTERM within the grace time, so
    // this also shows that the first server outlived the second one's attempt.
    EXPECT_EQ(first.Stop(), 0);
}

TEST(ServerOperations, PortZeroIsLoggedAndRegisteredAsTheBoundPortAndClientsAreLoggedByAddressAndName) {
    DirectoryProcess directory({"--ttl", "60"});
    // "--port" with two dashes is not the option "-port", so 6001 must not become the port; it and
    // "-bogus" are expected in the warning while the server still starts.
    ChildProcess server(VELKOR_SERVER_BINARY,
                        {"-scene", "scenes/session.json", "-port", "0", "-url",
                         "127.0.0.1:" + std::to_string(directory.port()) + "/velkor-support", "--port",
                         "6001", "-bogus", "1"});
    ASSERT_TRUE(server.WaitFor("server start on port:")) << server.Output();
    ASSERT_TRUE(server.WaitFor("\n", 1));
    // With "-port 0" the number is known only from the log, and the directory check and both
    // clients below depend on it.
    const int port = StartedPort(server);
    ASSERT_GT(port, 0) << server.Output();
    EXPECT_NE(
        server.Output().find("unknown command-line options --port, -bogus ignored (known: -port -max -name "
                             "-min -url -mode -map -scene -stats -metrics -log-format -agones -help)"),
        std::string::npos)
        << server.Output();

    auto registered = [&] {
        auto list = nlohmann::json::parse(
            testing_support::HttpCall("GET", directory.Url("/server/list")).text, nullptr, false);
        for (auto& e : list)
            if (e.value("port", 0) == port) return true;
        return false;
    };
    // Registration may arrive after the start line is logged, so the list is polled every 50 ms
    // for up to 10 s. The check after the loop asks once more, so a timeout is reported there with
    // the directory's log.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!registered() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(registered()) << directory.Log();

    UdpClient alice(static_cast<uint16_t>(port), "Alice", "alice"),
        bob(static_cast<uint16_t>(port), "Bob", "bob");
    ASSERT_TRUE(RunUntil(Worlds({&alice, &bob}), [&] { return alice.connected() && bob.connected(); }))
        << server.Output();
    // The id is taken while Alice is connected, because the disconnect line is matched with it
    // after her Shutdown.
    const std::string id = std::to_string(alice.net().LocalClientId());
    EXPECT_TRUE(server.WaitFor("client " + id + " connected from 127.0.0.1:")) << server.Output();
    EXPECT_TRUE(server.WaitFor("client " + id + " is called \"Alice\"")) << server.Output();
    alice.net().Shutdown();
    // The condition never holds, so this simply steps both worlds for half a second; Alice's world
    // has to keep running for her goodbye to go out.
    RunUntil(
        Worlds({&alice, &bob}), [] { return false; }, 0.5);
    EXPECT_TRUE(server.WaitFor("client " + id + " \"Alice\" disconnected from 127.0.0.1:"))
        << server.Output();

    // A stopped server says goodbye to who is still there, while that client goes on running.
    int exitCode = -2;
    // Stop blocks until the process has ended, so it runs on a second thread while this one keeps
    // giving Bob's world frames in which to receive the goodbye. The initial -2 differs from the
    // -1 that Stop returns for a killed process.
    std::thread stopper([&] { exitCode = server.Stop(); });
    EXPECT_TRUE(RunUntil(
        Worlds({&bob}), [&] { return !bob.connected(); }, 8));
    // The join must come before exitCode is read, and the check above is an EXPECT so that a
    // failure still reaches it; destroying a joinable thread would terminate the test program.
    stopper.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(bob.world->log().Count("the connection to the server closed"), 1);
    // Alice had already left, so Bob is the one client told.
    EXPECT_NE(server.Output().find("(1 clients told)"), std::string::npos) << server.Output();
}

TEST(ServerOperations, RoundsAndKillsAreLoggedAsTheyHappen) {
    const uint16_t port = e2e::PickPort(12);
    ChildProcess server(VELKOR_SERVER_BINARY, {"-mode", "retake", "-min", "2", "-port", std::to_string(port),
                                               "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server.WaitFor("server start on port:" + std::to_string(port), 15)) << server.Output();
    ChildProcess bots(VELKOR_BOT_BINARY, {"-connect", "127.0.0.1:" + std::to_string(port), "-count", "2",
                                          "-skill", "1", "-mode", "retake"});
    ASSERT_TRUE(server.WaitFor("round 1 starts: 1 CT Vs 1 T", 60)) << server.Output();
    EXPECT_NE(server.Output().find("round 1: players freeze at bomb site "), std::string::npos);
    // One against one: the terrorist defends the bomb, so somebody dies before long.
    ASSERT_TRUE(server.WaitFor("kill: ", 90)) << server.Output();
    // WaitFor searches the whole output from its start, so a line logged before the call is found
    // too, and the order of the kill and the win is not checked.
    ASSERT_TRUE(server.WaitFor("round 1 won by the ", 90)) << server.Output();
    EXPECT_TRUE(std::regex_search(server.Output(), std::regex("kill: \"Bot \\d\" \\(client \\d+\\) killed "
                                                              "\"Bot \\d\" \\(client \\d+\\) with \\S+")))
        << server.Output();
    bots.Stop();
    EXPECT_EQ(server.Stop(), 0);
}
