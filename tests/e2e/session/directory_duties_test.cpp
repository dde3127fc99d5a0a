// The dedicated server and the reference directory as processes: registration, player counts,
// expiry, and the browser's rows, over real UDP and HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/directory/directory_process.h"
#include "e2e/support/child_process.h"
#include "e2e/support/udp_client.h"
#include "session/server_list_panel.h"
#include "support/local_http_server.h"
#include "support/test_world.h"

using e2e::ChildProcess;
using e2e::RunUntil;
using e2e::UdpClient;
using e2e::Worlds;
using testing_support::DirectoryProcess;

namespace {

// Polled while the directory may still be starting: no answer is an empty list.
nlohmann::json ListOrEmpty(const DirectoryProcess& d) {
    auto r = testing_support::HttpCall("GET", d.Url("/server/list"));
    auto j = nlohmann::json::parse(r.text, nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
}

// The directory's record of the server on `port`, or null.
nlohmann::json Entry(const DirectoryProcess& d, uint16_t port) {
    for (auto& e : ListOrEmpty(d))
        if (e.value("port", 0) == port) return e;
    return nullptr;
}

int Count(const nlohmann::json& entry) {
    return entry.is_object() ? entry.value("currentPlayer", -1) : -1;
}

std::string Prefix(int port) {
    return "127.0.0.1:" + std::to_string(port) + "/velkor-support";
}

}  // namespace

TEST(DirectoryDuties, TheServerRegistersAndKeepsItsCountAndTheBrowserShowsIt) {
    // Longer than the 15 s heartbeat, short enough to see a stopped server go.
    DirectoryProcess directory({"--ttl", "16"});
    const uint16_t port = e2e::PickPort(2);
    ChildProcess server(VELKOR_SERVER_BINARY,
                        {"-scene", "scenes/session.json", "-port", std::to_string(port), "-max", "10",
                         "-name", "Yard", "-url", Prefix(directory.port())});
    ASSERT_TRUE(directory.WaitForLog("regist")) << directory.Log() << server.Output();
    nlohmann::json e = Entry(directory, port);
    ASSERT_FALSE(e.is_null()) << ListOrEmpty(directory).dump();
    EXPECT_EQ(e["name"], "yard");  // command-line values are lower-cased
    EXPECT_EQ(e["currentPlayer"], 0);
    EXPECT_NE(e["id"], 2);

    UdpClient a(port, "A", "a"), b(port, "B", "b"), c(port, "C", "c");
    ASSERT_TRUE(RunUntil(Worlds({&a, &b, &c}), [&] {
        return a.connected() && b.connected() && c.connected();
    })) << server.Output();
    ASSERT_TRUE(RunUntil(Worlds({&a, &b, &c}), [&] { return Count(Entry(directory, port)) == 3; }));

    // The browser of a menu world lists the server as 3/10.
    auto options = testsupport::TestWorldOptions("menu");
    options.args = {"-url", Prefix(directory.port())};
    platform::World menu(options);
    session::ServerListPanel* panel = nullptr;
    {
        platform::World::Scope scope(menu);
        auto& o = menu.CreateObject("ServerList");
        o.SetActive(false);
        panel = &o.AddComponent<session::ServerListPanel>();
        panel->serverInfoUiPrefab.path = "templates/menus/server_info_row.json";
        o.SetActive(true);
    }
    auto shows = [&] {
        for (auto& row : panel->rows())
            if (row && row->port() == port) return row->playerCountText->text;
        return std::string();
    };
    std::vector<platform::World*> all = Worlds({&a, &b, &c});
    all.push_back(&menu);
    EXPECT_TRUE(RunUntil(all, [&] { return shows() == "3/10"; })) << shows();

    c.net().Shutdown();
    EXPECT_TRUE(RunUntil(Worlds({&a, &b, &c}), [&] { return Count(Entry(directory, port)) == 2; }));

    // A server that stops sends no more heartbeats and leaves the list after the TTL.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_FALSE(Entry(directory, port).is_null());  // no goodbye: only the missing heartbeats tell
    EXPECT_TRUE(RunUntil(
        {}, [&] { return Entry(directory, port).is_null(); }, 20))
        << directory.Log();
}

TEST(DirectoryDuties, AServerStartedWhileTheDirectoryIsDownAppearsAtItsNextCountChange) {
    const int directoryPort = testing_support::FreeLoopbackPort();
    const uint16_t port = e2e::PickPort(3);
    ChildProcess server(VELKOR_SERVER_BINARY, {"-scene", "scenes/session.json", "-port", std::to_string(port),
                                               "-url", Prefix(directoryPort)});
    ASSERT_TRUE(server.WaitFor("/server failed")) << server.Output();
    DirectoryProcess directory({"--port", std::to_string(directoryPort)});
    EXPECT_TRUE(Entry(directory, port).is_null());
    UdpClient a(port, "A", "a");
    EXPECT_TRUE(RunUntil(Worlds({&a}), [&] { return a.connected() && Count(Entry(directory, port)) == 1; }))
        << server.Output() << directory.Log();
}
