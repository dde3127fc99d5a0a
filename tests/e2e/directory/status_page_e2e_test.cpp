// The directory's status page in a real headless Chromium: its rows are the list, peer text shows as
// text, and a server that stops sending heartbeats leaves the open page at its next refresh.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "directory_process.h"
#include "headless_browser.h"

using testing_support::DirectoryProcess;
using testing_support::HttpCall;
using testing_support::Record;

namespace {

// Each row's cells as text.
constexpr const char* kRows =
    "[...document.querySelectorAll('#servers tbody tr')].map(tr => [...tr.cells].map(td => td.textContent))";

TEST(StatusPage, TheOpenPageShowsTheListAndDropsAServerThatLeaves) {
    const std::string chromium = testing_support::ChromiumBinary();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (./velkor.sh setup installs it)";
    DirectoryProcess d({"--ttl", "3", "--status-refresh", "1"});
    const std::string hostile = "<img src=x onerror=\"document.title='owned'\"> & \"Co\"";
    struct Server {
        std::string name, source;
        int port, current, max;
        int id = 0;
    };
    std::vector<Server> servers{{"Velkor 服务器", "127.0.0.1", 5555, 3, 10},
                                {hostile, "127.0.0.1", 5556, 8, 8},
                                {"leaves", "127.0.0.2", 5557, 0, 12}};
    for (auto& s : servers)
        s.id = std::stoi(
            HttpCall("POST", d.Url("/server"), Record(s.name, s.port, s.current, 0, s.max), s.source).text);
    // Heartbeats keep every server listed, the last one only until it is told to stop.
    std::atomic<bool> lastBeats{true}, done{false};
    std::thread beats([&] {
        while (!done) {
            for (const auto& s : servers)
                if (s.name != "leaves" || lastBeats)
                    HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(s.id)), {}, s.source);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });

    testing_support::HeadlessBrowser browser(chromium, 412, 860);
    browser.Open(d.Url("/"));
    auto rows = browser.Evaluate(kRows);
    ASSERT_EQ(rows.size(), servers.size()) << rows.dump();
    for (size_t i = 0; i < servers.size(); ++i) {
        const auto& s = servers[i];
        EXPECT_EQ(rows[i][0], s.name);
        EXPECT_EQ(rows[i][1], s.source + ":" + std::to_string(s.port));
        EXPECT_EQ(rows[i][2], std::to_string(s.current) + " / " + std::to_string(s.max));
        EXPECT_TRUE(rows[i][3].get<std::string>().ends_with(" s ago")) << rows[i][3];
    }
    // The name was text, not markup.
    EXPECT_EQ(browser.Evaluate("document.querySelectorAll('#servers img').length"), 0);
    EXPECT_EQ(browser.Evaluate("document.title"), "Velkor servers");
    EXPECT_EQ(browser.Evaluate("document.getElementById('summary').textContent"), "3 servers, 11 players");

    std::filesystem::create_directories(VELKOR_BINARY_DIR "/screenshots");
    std::ofstream(VELKOR_BINARY_DIR "/screenshots/directory-status.png", std::ios::binary)
        << browser.Screenshot();

    // The page refreshes in place: a mark left in it survives while the rows change.
    browser.Evaluate("window.velkorMark = 1");
    lastBeats = false;
    nlohmann::json now;
    for (int i = 0; i < 100; ++i) {
        now = browser.Evaluate(kRows);
        if (now.size() == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    beats.join();
    ASSERT_EQ(now.size(), 2u) << now.dump();
    EXPECT_EQ(now[0][0], servers[0].name);
    EXPECT_EQ(now[1][0], servers[1].name);
    EXPECT_EQ(browser.Evaluate("window.velkorMark"), 1);
    EXPECT_EQ(browser.Evaluate("document.getElementById('summary').textContent"), "2 servers, 11 players");
}

}  // namespace
