// Kill notices, hints, round sounds and camera commands from the server to its clients.
#include <gtest/gtest.h>

#include "integration/harness/harness.h"
#include "items/item_type_loader.h"
#include "platform/audio/audio_source.h"
#include "presentation/kill_info.h"
#include "presentation/ui_updater.h"
#include "session/network_notices.h"
#include "session/network_starter.h"
#include "session/player_info.h"
#include "session/rpc_targets.h"

using namespace session;
using nettest::Harness;
using nettest::Peer;
using platform::World;

namespace {

// Runs a dedicated server and two clients, Alice and Bob, in one process and checks what the
// server's notices change on the clients. A test calls the RPC objects inside `OnServer`, advances
// the harness so that messages travel, then reads the kill feed, HUD, audio source or camera in a
// client's world. The missing-bind test goes the other way, from Bob to the server. The
// constructor must finish first, since tests use the client ids and names at once.
struct Game {
    Harness h{Harness::Options{.scene = "scenes/session.json", .port = 5555}};
    Peer* server;
    Peer* a;
    Peer* b;
    Game() {
        server = &h.CreateServer();
        (*server)->app().platform = platform::Platform::LinuxServer;
        h.Step();
        a = &Client("Alice");
        b = &Client("Bob");
        EXPECT_TRUE(h.RunUntil([&] { return a->connected() && b->connected(); }));
        // Nicknames travel after the connection is made, and the kill notice test reads them from
        // the server's records without waiting, so they get this time to arrive.
        h.Advance(0.3);
    }
    Peer& Client(const std::string& nick) {
        Peer& c = h.CreateClient();
        // Both settings must be in place before the new peer runs a frame, because its starter and
        // its player record read them once it runs.
        c->FindObjectOfType<NetworkStarter>()->networkType = NetworkStarter::NetworkType::Client;
        c->prefs().SetString("Settings.nickname", nick);
        return c;
    }
    // Kill-feed lines on a client: (killer, killed) names.
    std::vector<std::pair<std::string, std::string>> Feed(Peer& p) {
        std::vector<std::pair<std::string, std::string>> out;
        // Collects the lines that exist at this moment, so an expired line drops out of the
        // result.
        for (auto* k : p.All<presentation::KillInfo>())
            out.emplace_back(k->name1Text->text, k->name2Text->text);
        return out;
    }
    template <typename Fn>
    void OnServer(Fn fn) {
        // `Instance()` and `GetPlayerInfo` take no world argument and look in the current one, so
        // the server's world must be current while `fn` runs.
        World::Scope s(server->world());
        fn();
    }
};

}  // namespace

TEST(Notices, KillNoticesReachEveryClientAndNameWhatTheyCan) {
    Game g;
    g.OnServer([&] {
        auto* killer = PlayerInfo::GetPlayerInfo(g.a->clientId());
        auto* killed = PlayerInfo::GetPlayerInfo(g.b->clientId());
        auto* knife = items::ItemTypeLoader::GetItemType("ct_knife");
        // The killed player comes first here, while the feed pairs below put the killer first.
        NetworkUIUpdater::Instance()->NewKillInfo(killed, killer, knife);
        // No killer record: an empty killer name.
        NetworkUIUpdater::Instance()->NewKillInfo(killed, nullptr, items::ItemTypeLoader::GetItemType("c4"));
        // No item kind and no killer character: nothing is sent.
        NetworkUIUpdater::Instance()->NewKillInfo(killed, killer, nullptr);
    });
    ASSERT_TRUE(g.h.RunUntil([&] { return g.Feed(*g.b).size() == 2; }));
    // Bob's two lines say nothing about Alice's progress. The extra time lets her copies arrive
    // and would also reveal an unwanted third line.
    g.h.Advance(0.2);
    auto feed = g.Feed(*g.a);
    ASSERT_EQ(feed.size(), 2u);
    EXPECT_EQ(feed[0], (std::pair<std::string, std::string>{"Alice", "Bob"}));
    EXPECT_EQ(feed[1], (std::pair<std::string, std::string>{"", "Bob"}));
    // An id this client's catalogue lacks shows nothing and breaks nothing.
    g.OnServer([&] { NetworkUIUpdater::Instance()->NewKillInfoClientRpc("x", "y", "laser"); });
    g.h.Advance(0.2);
    EXPECT_EQ(g.Feed(*g.a).size(), 2u);
    // Lines leave the feed after a few seconds.
    g.h.Advance(6);
    EXPECT_TRUE(g.Feed(*g.a).empty());
}

TEST(Notices, HintsGoToAllOrToTheListedClients) {
    Game g;
    g.OnServer([&] {
        NetworkUIUpdater::Instance()->ServerHintClientRpc("回合开始！");
        // The first hint has no target and reaches both clients. This one lists Bob, so Alice's
        // stay text must not change.
        NetworkUIUpdater::Instance()->ServerHintStayClientRpc(
            "等待玩家", common::Utils::GetClientRpcParamsForOneTargetClient(g.b->clientId()));
    });
    g.h.Advance(0.3);
    auto hud = [](Peer& p) { return p->FindObjectOfType<presentation::UIUpdater>(); };
    EXPECT_EQ(hud(*g.a)->serverHint->text, "回合开始！");
    EXPECT_EQ(hud(*g.b)->serverHint->text, "回合开始！");
    EXPECT_EQ(hud(*g.a)->serverHintStay->text, "");
    EXPECT_EQ(hud(*g.b)->serverHintStay->text, "等待玩家");
}

TEST(Notices, RoundSoundsPlayOnlyForIndicesInTheList) {
    Game g;
    auto plays = [&](Peer& p) {
        return p->FindObjectOfType<NetworkSoundPlayer>()->GetComponent<platform::AudioSource>()->playCount();
    };
    g.OnServer([&] {
        // 3 and -1 lie beyond the two ends of the sound list, and both must be ignored without a
        // play.
        NetworkSoundPlayer::Instance()->PlaySoundClientRpc(3);
        NetworkSoundPlayer::Instance()->PlaySoundClientRpc(-1);
    });
    g.h.Advance(0.3);
    EXPECT_EQ(plays(*g.a), 0);
    g.OnServer([&] { NetworkSoundPlayer::Instance()->PlaySoundClientRpc(1); });
    g.h.Advance(0.3);
    // Exactly one play also shows that the two earlier indices were not kept and played late.
    EXPECT_EQ(plays(*g.a), 1);
    EXPECT_EQ(
        (*g.a)->FindObjectOfType<NetworkSoundPlayer>()->GetComponent<platform::AudioSource>()->clip->path(),
        "sounds/round/ct_win.wav");
}

TEST(Notices, AMissingBindReachesTheServerWithTheSendersId) {
    Game g;
    std::vector<uint64_t> reports;
    g.OnServer([&] {
        NetworkHelper::Instance()->onClientMissingBind.Add([&](uint64_t id) { reports.push_back(id); });
    });
    {
        // The call is made from Bob's world and carries no id, so the id the server reports has to
        // come from the connection it arrived on.
        World::Scope s(g.b->world());
        NetworkHelper::Instance()->ClientMissingBindServerRpc();
    }
    g.h.Advance(0.3);
    EXPECT_EQ(reports, std::vector<uint64_t>{g.b->clientId()});
}

TEST(Notices, CameraCommandsPlaceTheCameraAndOneVisibilityPointAtATime) {
    Game g;
    const uint64_t id = g.a->clientId();
    g.OnServer([&] {
        auto target = common::Utils::GetClientRpcParamsForOneTargetClient(id);
        // The first pair is the position and the second the camera's up direction, hence `up().x`
        // is 1 below.
        NetworkHelper::Instance()->SetCameraTransformClientRpc({4, 5}, {1, 0}, target);
        NetworkHelper::Instance()->SetVisibilityPointClientRpc({1, 1}, target);
        NetworkHelper::Instance()->SetVisibilityPointClientRpc({2, 2}, target);
    });
    g.h.Advance(0.3);
    World::Scope s(g.a->world());
    auto* control = ClientCameraControl::Instance();
    auto& cam = control->targetCamera->transform();
    EXPECT_NEAR(cam.position().x, 4, 1e-4);
    EXPECT_NEAR(cam.position().y, 5, 1e-4);
    // The command carries x and y alone, yet the camera must still end at depth -10.
    EXPECT_NEAR(cam.position().z, -10, 1e-4);
    EXPECT_NEAR(cam.up().x, 1, 1e-4);
    // The earlier point is gone, not left writing the same mesh.
    int points = 0;
    // Counts by name across the whole world, because a leftover point that the control no longer
    // refers to would not show through `visibilityPoint()`.
    for (auto* o : g.a->world().objects()) points += o->name == "VisibilityPoint";
    EXPECT_EQ(points, 1);
    EXPECT_NEAR(control->visibilityPoint()->transform().position().x, 2, 1e-4);
    g.OnServer([&] {
        NetworkHelper::Instance()->RemoveVisibilityPointClientRpc(
            common::Utils::GetClientRpcParamsForOneTargetClient(id));
    });
    g.h.Advance(0.3);
    EXPECT_EQ(control->visibilityPoint(), nullptr);
}
