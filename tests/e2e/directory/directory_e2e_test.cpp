#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "directory_process.h"

using testing_support::DirectoryProcess;
using testing_support::HttpCall;

namespace {

std::string Record(const std::string& name, int port, int current = 0, int id = 0) {
    return nlohmann::ordered_json{{"id", id},     {"name", name},    {"address", ""},
                                  {"port", port}, {"maxPlayer", 10}, {"currentPlayer", current}}
        .dump();
}

nlohmann::json List(const DirectoryProcess& d) {
    auto r = HttpCall("GET", d.Url("/server/list"));
    EXPECT_EQ(r.status, 200) << r.error;
    return nlohmann::json::parse(r.text);
}

TEST(DirectoryE2E, RegistrationsGetIdsHeartbeatsAnswerAndTheListFillsTheAddress) {
    DirectoryProcess d({});
    auto first = HttpCall("POST", d.Url("/server"), Record("Velkor 服务器", 5555));
    auto second = HttpCall("POST", d.Url("/server"), Record("second", 5556));
    ASSERT_EQ(first.status, 200) << first.error;
    int id1 = std::stoi(first.text), id2 = std::stoi(second.text);
    EXPECT_NE(id1, id2);
    // 2 is what an unregistered game server calls itself.
    EXPECT_NE(id1, 2);
    EXPECT_NE(id2, 2);

    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id1))).text, "true");
    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/12345")).text, "false");
    EXPECT_EQ(HttpCall("POST", d.Url("/server/update"), Record("Velkor 服务器", 5555, 3, id1)).text, "true");

    auto list = HttpCall("GET", d.Url("/server/list"));
    EXPECT_EQ(
        list.text.substr(0, list.text.find('}') + 1),
        R"([{"id":)" + std::to_string(id1) +
            R"(,"name":"Velkor 服务器","address":"127.0.0.1","port":5555,"maxPlayer":10,"currentPlayer":3})");
    EXPECT_EQ(List(d).size(), 2u);
    EXPECT_TRUE(
        d.WaitForLog("registered server " + std::to_string(id1) + " \"Velkor 服务器\" at 127.0.0.1:5555"));
    // Unknown paths and methods are not endpoints.
    EXPECT_EQ(HttpCall("GET", d.Url("/server")).status, 404);
    EXPECT_EQ(HttpCall("GET", d.Url("/server/list", "/other")).status, 404);
}

TEST(DirectoryE2E, AnotherAddressCannotUpdateOrKeepAliveAnEntry) {
    DirectoryProcess d({"--ttl", "2"});
    int id = std::stoi(HttpCall("POST", d.Url("/server"), Record("owned", 5555, 1)).text);
    const std::string other = "127.0.0.2";
    auto beat = HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id)), {}, other);
    ASSERT_TRUE(beat.error.empty()) << beat.error;
    EXPECT_EQ(beat.text, "false");
    HttpCall("POST", d.Url("/server/update"), Record("renamed", 5555, 9, id), other);
    auto list = List(d);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "owned");
    EXPECT_EQ(list[0]["currentPlayer"], 1);
    EXPECT_EQ(list[0]["address"], "127.0.0.1");
    // What the other address got is an entry of its own, listed under its address.
    EXPECT_EQ(list[1]["address"], other);
    EXPECT_TRUE(d.WaitForLog("refused heartbeat for server " + std::to_string(id) + " from 127.0.0.2"));
    EXPECT_TRUE(d.WaitForLog("refused update of server " + std::to_string(id) + " from 127.0.0.2"));
}

TEST(DirectoryE2E, AServerNotHeardFromForTheTtlLeavesTheList) {
    DirectoryProcess d({"--ttl", "1"});
    HttpCall("POST", d.Url("/server"), Record("stops", 5555));
    int kept = std::stoi(HttpCall("POST", d.Url("/server"), Record("beats", 5556)).text);
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(kept)));
    }
    auto list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "beats");
    EXPECT_TRUE(d.WaitForLog("expired server"));
    EXPECT_TRUE(d.WaitForLog("\"stops\""));
}

TEST(DirectoryE2E, AnUpdateWithoutAnEntryListsTheServerAndItsHeartbeatsKeepIt) {
    // A game server whose registration failed still calls itself 2.
    DirectoryProcess d({"--ttl", "1"});
    EXPECT_EQ(HttpCall("POST", d.Url("/server/update"), Record("late", 5555, 1, 2)).text, "true");
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/2")).text, "true");
    }
    auto list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "late");
    EXPECT_EQ(list[0]["currentPlayer"], 1);
    // A second update from the same address and port changes that entry, never adds one.
    HttpCall("POST", d.Url("/server/update"), Record("late", 5555, 2, 2));
    list = List(d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["currentPlayer"], 2);
}

TEST(DirectoryE2E, OversizedAndBadRecordsAreRefusedWithoutChange) {
    DirectoryProcess d({});
    int id = std::stoi(HttpCall("POST", d.Url("/server"), Record("kept", 5555, 1)).text);
    const std::string before = HttpCall("GET", d.Url("/server/list")).text;
    struct Case {
        const char* path;
        std::string body;
        long status;
    };
    const Case cases[] = {
        {"/server", Record(std::string(5000, 'x'), 5600), 413},
        {"/server/update", Record(std::string(5000, 'x'), 5555, 1, id), 413},
        {"/server", Record(std::string(65, 'n'), 5601), 400},
        {"/server/update", Record(std::string(65, 'n'), 5555, 1, id), 400},
        {"/server/update", Record("kept", 5555, -1, id), 400},
        {"/server", R"({"name":"x","port":5602,"maxPlayer":-10})", 400},
        {"/server", "not json", 400},
    };
    for (const auto& c : cases) {
        auto r = HttpCall("POST", d.Url(c.path), c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.substr(0, 80) << " " << r.error;
    }
    EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/abc")).status, 400);
    EXPECT_EQ(HttpCall("GET", d.Url("/server/list")).text, before);
    EXPECT_TRUE(d.WaitForLog("(413)"));
    EXPECT_TRUE(d.WaitForLog("\"name\" is longer than 64 characters"));
    EXPECT_TRUE(d.WaitForLog("\"currentPlayer\" must not be negative"));
}

TEST(DirectoryE2E, AStoreKeepsTheListAcrossARestartAndSignalsStopItCleanly) {
    auto store = std::filesystem::temp_directory_path() /
                 ("velkor-directory-e2e-" + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(store);
    int id = 0;
    {
        DirectoryProcess d({"--store", store.string()});
        id = std::stoi(HttpCall("POST", d.Url("/server"), Record("persistent", 5555, 4)).text);
        EXPECT_EQ(d.Stop(SIGTERM), 0);
        EXPECT_NE(d.Log().find("stopping on SIGTERM"), std::string::npos);
    }
    {
        DirectoryProcess d({"--store", store.string()});
        auto list = List(d);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["id"], id);
        EXPECT_EQ(list[0]["name"], "persistent");
        EXPECT_EQ(list[0]["currentPlayer"], 4);
        EXPECT_EQ(HttpCall("GET", d.Url("/server/heartbeat/" + std::to_string(id))).text, "true");
        // New ids do not reuse the kept one.
        EXPECT_NE(std::stoi(HttpCall("POST", d.Url("/server"), Record("next", 5556)).text), id);
        EXPECT_EQ(d.Stop(SIGINT), 0);
    }
    std::filesystem::remove(store);
}

TEST(DirectoryE2E, TheCommandLineIsCheckedAndExplained) {
    auto [helpCode, help] = testing_support::RunDirectoryToExit({"-h"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_NE(help.find("--ttl SECONDS"), std::string::npos);
    auto [badCode, bad] = testing_support::RunDirectoryToExit({"--ttl", "soon"});
    EXPECT_EQ(badCode, 2);
    EXPECT_NE(bad.find("invalid value for --ttl: \"soon\""), std::string::npos) << bad;
    // A port that is taken is named.
    DirectoryProcess running({});
    auto [busyCode, busy] = testing_support::RunDirectoryToExit({"--port", std::to_string(running.port())});
    EXPECT_EQ(busyCode, 1);
    EXPECT_NE(busy.find("cannot listen on 127.0.0.1:" + std::to_string(running.port())), std::string::npos)
        << busy;
}

}  // namespace
