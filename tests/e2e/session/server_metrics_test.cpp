// The dedicated server for collectors: Prometheus metrics scraped while bots play, and a log of one
// JSON object per line.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "e2e/directory/directory_process.h"
#include "e2e/support/child_process.h"

using e2e::ChildProcess;

namespace {

// Every unlabelled sample of a scrape, by name.
std::map<std::string, double> Scrape(int port) {
    auto r = testing_support::HttpCall("GET", "http://127.0.0.1:" + std::to_string(port) + "/metrics");
    EXPECT_EQ(r.status, 200) << r.error;
    std::map<std::string, double> samples;
    std::istringstream in(r.text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.rfind(' ');
        if (space == std::string::npos || line.find('{') != std::string::npos) continue;
        samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return samples;
}

}  // namespace

TEST(ServerMetrics, AScrapeFollowsPlayersRoundsKillsStepsAndTrafficAndTheLogIsJsonLines) {
    ChildProcess server(VELKOR_SERVER_BINARY, {"-mode", "retake", "-min", "2", "-port", "0", "-metrics", "0",
                                               "-log-format", "json", "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server.WaitFor("server start on port:", 15)) << server.Output();
    std::smatch m;
    std::string out = server.Output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("metrics on http://0.0.0.0:(\\d+)/metrics"))) << out;
    const int metricsPort = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(out, m, std::regex("server start on port:(\\d+)"))) << out;
    const std::string port = m[1];
    // The network layer names the port it took, not the 0 asked for.
    EXPECT_NE(out.find("server listening on 0.0.0.0:" + port), std::string::npos) << out;

    auto before = Scrape(metricsPort);
    EXPECT_EQ(before["velkor_players"], 0);
    EXPECT_EQ(before["velkor_rounds_total"], 0);

    ChildProcess bots(VELKOR_BOT_BINARY,
                      {"-connect", "127.0.0.1:" + port, "-count", "2", "-skill", "1", "-mode", "retake"});
    // Bots may fight in the warm-up too, so both lines are waited for.
    ASSERT_TRUE(server.WaitFor("round 1 starts", 60)) << server.Output();
    ASSERT_TRUE(server.WaitFor("kill: ", 90)) << server.Output();
    // Samples are taken once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto during = Scrape(metricsPort);
    EXPECT_EQ(during["velkor_players"], 2);
    EXPECT_GE(during["velkor_rounds_total"], 1);
    EXPECT_GE(during["velkor_kills_total"], 1);
    EXPECT_GT(during["velkor_fixed_steps"], before["velkor_fixed_steps"]);
    EXPECT_GT(during["velkor_cpu_seconds_per_step"], 0);
    EXPECT_GT(during["velkor_sent_bytes"], 0);
    EXPECT_GT(during["velkor_received_packets"], 0);
    EXPECT_GT(during["velkor_sent_bytes_per_client_per_second"], 0);
    EXPECT_GT(during["velkor_received_packets_per_client_per_second"], 0);
    bots.Stop();
    EXPECT_EQ(server.Stop(), 0);

    // Each line a JSON object with the fields collectors index.
    std::istringstream lines(server.Output());
    int read = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        EXPECT_TRUE(j["time"].is_string() && j["peer"] == "server" && j["level"].is_string() &&
                    j["message"].is_string())
            << line;
        ++read;
    }
    EXPECT_GT(read, 5);
}
