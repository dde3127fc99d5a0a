/*
 * Runs the panel against a local directory server and follows its rows through a first load, a
 * refresh, a failed refresh and hiding. The server counts its list requests, and the test steps
 * the world until that count or the rows change. At the end a kept row is used to connect, which
 * shows that it still holds its server's data.
 */
#include "session/server_list_panel.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "support/local_http_server.h"
#include "support/test_world.h"

using namespace session;
using platform::World;

TEST(ServerListPanel, RowsFollowTheDirectoryListAndAFailedRefreshKeepsThem) {
    testing_support::LocalHttpServer http;
    // Both are shared between the test and the server's handler threads, hence atomic.
    std::atomic<bool> fail{false};
    std::atomic<int> lists{0};
    http.server.Get("/velkor-support/server/list", [&](const httplib::Request&, httplib::Response& res) {
        // Counted before the failure check, so that a failed refresh can be waited for as well.
        ++lists;
        if (fail) {
            res.status = 500;
            return;
        }
        res.set_content(
            R"([{"id": 3, "name": "东区", "address": "10.0.0.7", "port": 5556, "maxPlayer": 10, "currentPlayer": 3},
                            {"id": 4, "name": "west", "address": "10.0.0.8", "port": 5557, "maxPlayer": 8, "currentPlayer": 0}])",
            "application/json");
    });
    http.Start();
    auto options = testsupport::TestWorldOptions("menu");
    options.args = {"-url", "127.0.0.1:" + std::to_string(http.port()) + "/velkor-support"};
    World w(options);
    World::Scope s(w);
    auto& panelObject = w.CreateObject("ServerList");
    // Kept inactive until the row template is set, so the panel does not wake without it.
    panelObject.SetActive(false);
    auto& panel = panelObject.AddComponent<ServerListPanel>();
    panel.serverInfoUiPrefab.path = "templates/menus/server_info_row.json";
    panelObject.SetActive(true);

    ASSERT_TRUE(testing_support::PumpUntil(w, [&] { return panel.rows().size() == 2; }));
    auto* first = panel.rows()[0].get();
    EXPECT_EQ(first->nameText->text, "东区");
    EXPECT_EQ(first->playerCountText->text, "3/10");
    EXPECT_EQ(panel.rows()[1]->playerCountText->text, "0/8");

    // Every 3 s the rows are rebuilt from a fresh list, in the directory's order.
    int before = lists;
    // The count rises before the panel has the answer, so the wait is also for a different first
    // row.
    ASSERT_TRUE(
        testing_support::PumpUntil(w, [&] { return lists >= before + 1 && panel.rows()[0].get() != first; }));
    EXPECT_EQ(panel.rows().size(), 2u);

    fail = true;
    auto* kept = panel.rows()[0].get();
    before = lists;
    ASSERT_TRUE(testing_support::PumpUntil(w, [&] { return lists >= before + 1; }));
    // The request was only counted so far; these frames let the failure reach the panel, which
    // must leave the rows alone.
    testing_support::PumpFor(w, 0.2);
    EXPECT_EQ(panel.rows()[0].get(), kept);

    // Hidden: no more refreshes.
    panelObject.SetActive(false);
    // A request already on its way may still arrive, so the count is taken only after this pause.
    testing_support::PumpFor(w, 0.1);
    int hiddenAt = lists;
    testing_support::PumpFor(w, 0.7);  // several 3 s periods of game time
    EXPECT_EQ(lists, hiddenAt);

    // Hiding the panel has not removed the row. Only the stored address and port are checked, so
    // nothing needs to listen there.
    kept->ConnectServer();
    EXPECT_EQ(w.Get<platform::NetworkManager>().transport().connectionData.address, "10.0.0.7");
    EXPECT_EQ(w.Get<platform::NetworkManager>().transport().connectionData.port, 5556);
}
