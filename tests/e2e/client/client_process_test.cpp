// The velkor game as a process, headless: a host with its in-process bots that takes other players over
// UDP, a client that loses its server, and the command line's refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/child_process.h"

using e2e::ChildProcess;

namespace {

// The children's preferences go to a folder of this test program, never the user's own.
std::unique_ptr<ChildProcess> Velkor(const std::vector<std::string>& args) {
    // Removed when the test program ends.
    static struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("velkor-e2e-client-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } config;
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    return std::make_unique<ChildProcess>(VELKOR_CLIENT_BINARY, args);
}

// The port a host said it listens on, 0 until it has.
uint16_t HostPort(const ChildProcess& host) {
    std::smatch m;
    const std::string out = host.Output();
    static const std::regex line("hosting the \\w+ match on UDP port (\\d+)");
    return std::regex_search(out, m, line) ? static_cast<uint16_t>(std::stoi(m[1])) : 0;
}

std::string Join(const std::vector<std::string>& args) {
    std::string s;
    for (auto& a : args) s += a + " ";
    return s;
}

}  // namespace

TEST(ClientProcess, AHostWithBotsTakesAnotherPlayerOverUdpAndStopsCleanlyOnSigterm) {
    auto host = Velkor({"-host", "-headless", "-bots", "3", "-port", "0"});
    ASSERT_TRUE(host->WaitFor("hosting the retake match")) << host->Output();
    const uint16_t port = HostPort(*host);
    ASSERT_NE(port, 0) << host->Output();
    // The three bots are players of the host like any other: the host and them make four.
    ASSERT_TRUE(host->WaitFor("joined (4 players)", 20)) << host->Output();

    // A player from another process, and a velkor-bot: both over UDP.
    auto visitor = Velkor({"-connect", "127.0.0.1:" + std::to_string(port), "-headless", "-name", "Visitor"});
    ChildProcess bot(VELKOR_BOT_BINARY, {"-connect", "127.0.0.1:" + std::to_string(port), "-count", "1"});
    EXPECT_TRUE(visitor->WaitFor("joined 127.0.0.1:" + std::to_string(port) + " as client", 20))
        << visitor->Output();
    EXPECT_TRUE(host->WaitFor("(6 players)", 20)) << host->Output();

    // The visitor leaves and the host hears it.
    EXPECT_EQ(visitor->Stop(), 0) << visitor->Output();
    EXPECT_NE(visitor->Output().find("velkor: stopped after"), std::string::npos);
    EXPECT_TRUE(host->WaitFor("left (5 players)", 20)) << host->Output();

    EXPECT_EQ(host->Stop(), 0) << host->Output();
    EXPECT_NE(host->Output().find("velkor: stopped after"), std::string::npos) << host->Output();
    // The bot process hears its server go and ends by itself.
    EXPECT_EQ(bot.Wait(20), 0) << bot.Output();
}

TEST(ClientProcess, AClientThatLosesItsServerSaysSoAndEndsByItselfAndATakenPortIsNamed) {
    auto host = Velkor({"-host", "-headless", "-bots", "0", "-port", "0", "-mode", "respawn"});
    ASSERT_TRUE(host->WaitFor("hosting the respawn match")) << host->Output();
    const uint16_t port = HostPort(*host);
    auto client = Velkor({"-connect", "127.0.0.1:" + std::to_string(port), "-headless", "-mode", "respawn"});
    ASSERT_TRUE(client->WaitFor("as client", 20)) << client->Output();
    // A second host cannot take the same port, and says which.
    auto second = Velkor({"-host", "-headless", "-bots", "0", "-port", std::to_string(port)});
    EXPECT_EQ(second->Wait(20), 1);
    EXPECT_NE(second->Output().find("velkor: cannot host on UDP port " + std::to_string(port)),
              std::string::npos)
        << second->Output();
    EXPECT_EQ(host->Stop(), 0);
    EXPECT_EQ(client->Wait(20), 0) << client->Output();
    EXPECT_NE(client->Output().find("velkor: lost the connection to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << client->Output();
}

TEST(ClientProcess, ABadOptionIsNamedAndTheExitStatusIs2) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-bots", "10"}, "invalid value for -bots: \"10\""},
        {{"-port", "http"}, "invalid value for -port: \"http\""},
        {{"-connect", "localhost"}, "invalid value for -connect: \"localhost\""},
        {{"-connect", "127.0.0.1:0"}, "invalid value for -connect: \"127.0.0.1:0\""},
        {{"-mode", "deathmatch"}, "invalid value for -mode: \"deathmatch\""},
        {{"-window", "1280"}, "invalid value for -window: \"1280\""},
        {{"-skill", "2"}, "invalid value for -skill: \"2\""},
        {{"-frames", "0"}, "invalid value for -frames: \"0\""},
        {{"-frobnicate"}, "unknown option: \"-frobnicate\""},
        {{"-headless", "-name"}, "missing value for -name"},
        {{"-host", "-connect", "127.0.0.1:5555"}, "-host and -connect exclude each other"},
        {{"-connect", "127.0.0.1:5555", "-bots", "2"}, "-bots is for -host"},
        {{"-headless", "-frames", "5", "-screenshot", "shot.png"}, "-screenshot needs a window"},
        {{"-headless"}, "-headless needs -host or -connect"},
        {{"-url", "http://dir.example.org/velkor-support"}, "invalid value for -url"},
    };
    for (const auto& [args, expected] : cases) {
        auto child = Velkor(args);
        EXPECT_EQ(child->Wait(10), 2) << Join(args);
        EXPECT_NE(child->Output().find("velkor: " + expected), std::string::npos) << Join(args) << "\n"
                                                                                  << child->Output();
    }
    auto help = Velkor({"-help"});
    EXPECT_EQ(help->Wait(10), 0);
    EXPECT_NE(help->Output().find("-connect HOST:PORT"), std::string::npos);
}
