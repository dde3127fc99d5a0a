// The session starter and the player records across a server and its clients.
#include <gtest/gtest.h>

#include "common/tags.h"
#include "integration/harness/harness.h"
#include "session/network_starter.h"
#include "session/player_info.h"

using namespace session;
using nettest::Harness;
using nettest::Peer;

namespace {

// Checks who may join a session, how places are counted, and how player records and nicknames
// spread between peers. The helpers set up a peer before its first frame, because the starter
// reads platform, network type and capacity when it runs. Tests then step the harness until a
// condition holds, or for a fixed time when they expect nothing to happen. Records are looked up
// per peer, so a name can be checked on the owner, the server or another client.
constexpr uint16_t kPort = 5555;

Harness::Options Opts() {
    Harness::Options o;
    o.scene = "scenes/session.json";
    o.port = kPort;
    return o;
}

// Needs a scene that already holds a starter, as the result of the search is dereferenced
// unchecked. It asks the peer's world directly, so no scope is needed.
NetworkStarter& Starter(Peer& p) {
    return *p.world().FindObjectOfType<NetworkStarter>();
}

// A dedicated server whose starter starts the network on its first frame.
Peer& Server(Harness& h, int maxClient = 10) {
    Peer& s = h.CreateServer();
    s->app().platform = platform::Platform::LinuxServer;
    // The limit has to be set before the step below, in which the starter brings the server up.
    Starter(s).maxClient = maxClient;
    h.Step();
    EXPECT_TRUE(s.net().IsServer());
    return s;
}

// Returns before the client has started; the caller must run frames to connect it. An empty
// nickname leaves the setting untouched.
Peer& Client(Harness& h, const std::string& nickname = "") {
    Peer& c = h.CreateClient();
    Starter(c).networkType = NetworkStarter::NetworkType::Client;
    if (!nickname.empty()) c->prefs().SetString("Settings.nickname", nickname);
    return c;
}

// `GetPlayerInfo` searches the current world, so the scope selects whose copy is returned. The
// result is null until the record has reached that peer.
PlayerInfo* RecordOn(Peer& p, uint64_t clientId) {
    platform::World::Scope scope(p.world());
    return PlayerInfo::GetPlayerInfo(clientId);
}

std::string NicknameOn(Peer& p, uint64_t clientId) {
    PlayerInfo* r = RecordOn(p, clientId);
    // The placeholder lets callers poll for a name before the record exists.
    return r ? r->nickname.Value().str : "<none>";
}

}  // namespace

TEST(SessionStarter, ClientsWithAnyOtherVersionAreRefusedEvenOnAnEmptyServer) {
    for (std::string payload :
         {std::string(platform::Application::version()) + " ", std::string("0.0.9"), std::string()}) {
        Harness h(Opts());
        Peer& s = Server(h);
        Peer& c = Client(h);
        h.Step();  // the starter sets the payload and starts the client
        // The starter writes the right payload itself, so it must run first; the client is then
        // stopped and restarted with the altered one. A single trailing space is enough to be
        // refused.
        c.net().Shutdown();
        c.net().connectionPayload.assign(payload.begin(), payload.end());
        c.net().StartClient();
        h.Advance(2);
        EXPECT_FALSE(c.connected()) << "payload \"" << payload << "\"";
        // A refused client must not take up a place.
        EXPECT_EQ(Starter(s).CurrentClient(), 0);
    }
}

TEST(SessionStarter, CapacityIsEnforcedAndFreedByADisconnect) {
    Harness h(Opts());
    Peer& s = Server(h, 2);
    Peer& a = Client(h);
    Peer& b = Client(h);
    ASSERT_TRUE(h.RunUntil([&] { return a.connected() && b.connected(); }));
    EXPECT_EQ(Starter(s).CurrentClient(), 2);
    Peer& c = Client(h);
    // With two places taken, the third client should never connect, so there is no condition to
    // wait for and a fixed time passes instead.
    h.Advance(2);
    EXPECT_FALSE(c.connected());
    a.net().Shutdown();
    ASSERT_TRUE(h.RunUntil([&] { return Starter(s).CurrentClient() == 2; }));
    Peer& d = Client(h);
    EXPECT_TRUE(h.RunUntil([&] { return d.connected(); }));
    EXPECT_EQ(Starter(s).CurrentClient(), 2);
}

TEST(SessionStarter, TheCountNeverGoesBelowZero) {
    Harness h(Opts());
    Peer& s = Server(h);
    platform::World::Scope scope(s.world());
    // Raises disconnects for ids that never connected. Subtracting one for each would take the
    // count from 0 to -2.
    s.net().onClientDisconnected.Raise(uint64_t{42});
    s.net().onClientDisconnected.Raise(uint64_t{43});
    EXPECT_EQ(Starter(s).CurrentClient(), 0);
}

TEST(SessionStarter, APhoneBuildAlwaysStartsAsAClient) {
    Harness h(Opts());
    Peer& p = h.CreateClient("phone");
    p->app().platform = platform::Platform::Phone;
    // The opposite type is set on purpose: the platform must win over the setting.
    Starter(p).networkType = NetworkStarter::NetworkType::Server;
    h.Step();
    EXPECT_TRUE(p.net().IsClient());
    EXPECT_FALSE(p.net().IsServer());
}

TEST(PlayerRecords, EveryClientGetsARecordWithTheNicknameFromItsOwnSettings) {
    Harness h(Opts());
    Peer& s = Server(h);
    Peer& a = Client(h, "  Alice  ");
    Peer& b = Client(h, "   ");
    // Longer than a network string may be: cut before it is sent, as the server would cut it.
    Peer& c = Client(h, "长名字" + std::string(400, 'x'));
    ASSERT_TRUE(h.RunUntil([&] { return a.connected() && b.connected() && c.connected(); }));
    const uint64_t ida = a.clientId(), idb = b.clientId(), idc = c.clientId();
    ASSERT_TRUE(h.RunUntil([&] {
        // Each name is read on a client other than its owner, so it must have passed through the
        // server. The third keeps 3 characters plus 7 of the x's, 10 in all.
        return NicknameOn(b, ida) == "Alice" && NicknameOn(a, idb) == "名称不能为空" &&
               NicknameOn(a, idc) == "长名字xxxxxxx";
    })) << NicknameOn(b, ida)
        << " / " << NicknameOn(a, idb) << " / " << NicknameOn(a, idc);
    EXPECT_EQ(NicknameOn(s, ida), "Alice");
    {
        platform::World::Scope scope(s.world());
        EXPECT_EQ(PlayerInfo::ClientInstance(), nullptr);  // a dedicated server owns no record
    }
    {
        platform::World::Scope scope(a.world());
        ASSERT_NE(PlayerInfo::ClientInstance(), nullptr);
        EXPECT_EQ(PlayerInfo::ClientInstance()->OwnerClientId(), ida);
        // The weapon choices are the loaders' defaults, written by the owner.
    }
    // The choice is written on the client and arrives later than the record itself, so it is
    // polled for.
    EXPECT_TRUE(h.RunUntil([&] { return RecordOn(s, ida)->ctMainWeapon.Value().str == "m4a4"; }));

    // After leaving, the record stays (tagged for the next clean-up) on the server.
    a.net().Shutdown();
    // Three clients less one leaves two, which shows that the server has handled the departure
    // before the record is examined.
    ASSERT_TRUE(h.RunUntil([&] { return Starter(s).CurrentClient() == 2; }));
    PlayerInfo* left = RecordOn(s, ida);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->gameObject().tag, common::SceneObjectTags::NeedDeletePlayerInfo);
}

TEST(PlayerRecords, AHostOwnsItsOwnRecord) {
    Harness h(Opts());
    Peer& host = h.CreateHost();
    host->prefs().SetString("Settings.nickname", "Host");
    h.Step();
    ASSERT_TRUE(host.net().IsHost());
    // The host's own client has id 0, so its record is found under that id.
    ASSERT_TRUE(h.RunUntil([&] { return NicknameOn(host, 0) == "Host"; }));
    platform::World::Scope scope(host.world());
    ASSERT_NE(PlayerInfo::ClientInstance(), nullptr);
    EXPECT_EQ(PlayerInfo::ClientInstance()->OwnerClientId(), 0u);
}

TEST(PlayerRecords, ANonOwnersNicknameCallIsRefused) {
    Harness h(Opts());
    Server(h);
    Peer& a = Client(h, "Alice");
    Peer& b = Client(h, "Bob");
    // Bob must already hold a copy of Alice's record, or the call below would go through a null
    // pointer.
    ASSERT_TRUE(h.RunUntil([&] { return NicknameOn(b, a.clientId()) == "Alice"; }));
    {
        platform::World::Scope scope(b.world());
        RecordOn(b, a.clientId())->UpdateNickNameServerRpc("Mallory");
    }
    h.Advance(0.5);
    EXPECT_EQ(NicknameOn(a, a.clientId()), "Alice");
    // The refusal is logged on Bob's side, where the call was made.
    EXPECT_GE(b.log().Count("Only the owner can invoke a ServerRpc that requires ownership!"), 1);
}

TEST(PlayerRecords, NicknameRule) {
    // Length is counted in UTF-16 units, not bytes: ten Chinese characters fit although they take
    // 30 bytes in UTF-8. The emoji takes two units, so after nine letters it would end at 11 and
    // is dropped, while after eight it ends at exactly 10 and stays.
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefghij", "abcdefghij"},   // 10 units: kept whole
        {"abcdefghijk", "abcdefghij"},  // 11: the first 10
        {"  padded  ", "padded"},
        {"\t \u3000", "名称不能为空"},  // only white space
        {"", "名称不能为空"},
        {"一二三四五六七八九十十一", "一二三四五六七八九十"},
        // A pair that would be cut in half is dropped whole: 9 units are kept.
        {"abcdefghi\U0001F600xyz", "abcdefghi"},
        {"abcdefgh\U0001F600xyz", "abcdefgh\U0001F600"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(PlayerInfo::NicknameRule(in), out) << in;
}
