// Sessions: approval, connection order, late joiners, disconnects, shutdown, object lifetimes.
#include "net_test_support.h"

using namespace platform;
using namespace nettest;

namespace {

// Copies the characters without a terminator, so "1.0" gives a payload of three bytes.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

class Session : public NetTest {};

}  // namespace

// Two clients differ only by a trailing space in the payload; the callback compares exactly, so
// one is approved and the other refused.
TEST_F(Session, ApprovalSeesThePayloadAndRefusedClientsAreDisconnected) {
    Harness h;
    // Created without starting, so that the approval settings are in place before the first client
    // can ask.
    Peer& server = h.CreateServer();
    std::vector<std::string> seen;
    server.net().config.connectionApproval = true;
    server.net().connectionApprovalCallback = [&](const ConnectionApprovalRequest& req,
                                                  ConnectionApprovalResponse& res) {
        // Keeps a copy of each payload as the server saw it, for the comparison after both clients
        // have been answered.
        seen.emplace_back(req.payload.begin(), req.payload.end());
        res.approved = seen.back() == "1.0";
    };
    ASSERT_TRUE(server.Start());
    int serverNotices = 0;
    server.net().onClientConnected.Add([&](uint64_t) { ++serverNotices; });

    Peer& good = h.CreateClient("good");
    good.net().connectionPayload = Bytes("1.0");
    Peer& bad = h.CreateClient("bad");
    bad.net().connectionPayload = Bytes("1.0 ");
    int badDown = 0, badUp = 0;
    bad.net().onClientDisconnected.Add([&](uint64_t) { ++badDown; });
    bad.net().onClientConnected.Add([&](uint64_t) { ++badUp; });
    ASSERT_TRUE(good.Start());
    ASSERT_TRUE(bad.Start());

    // Waits for both outcomes, since the approval and the refusal need not land in the same frame.
    ASSERT_TRUE(h.RunUntil([&] { return good.connected() && badDown == 1; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"1.0", "1.0 "}));
    EXPECT_EQ(badUp, 0);
    EXPECT_FALSE(bad.net().IsListening());
    EXPECT_EQ(serverNotices, 1);
    // The refused client leaves no entry in the list, and it raised no connected notice on the
    // server either.
    EXPECT_EQ(server.net().ConnectedClientsIds(), std::vector<uint64_t>{1});

    // A payload over 1 KiB never leaves the client.
    Peer& big = h.CreateClient("big");
    // One byte over the limit, the smallest size that must be refused. Start fails on the client
    // itself, before any time passes.
    big.net().connectionPayload.assign(1025, 'x');
    EXPECT_FALSE(big.Start());
    EXPECT_TRUE(big.log().Contains("at most 1024"));
}

TEST_F(Session, ConnectedClientsKeepConnectionOrderWithTheirPlayerObjects) {
    Harness h;
    Peer& host = h.StartHost();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    Peer& c = h.ConnectClient();
    // The host's own client is in the list as id 0, ahead of the remote ones.
    EXPECT_EQ(host.net().ConnectedClientsIds(), (std::vector<uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(a.clientId(), 1u);
    EXPECT_EQ(c.clientId(), 3u);

    auto& character = host->Instantiate("templates/probe.json");
    // Spawned by the host but given to b, client 2, so only b may see it as its local player.
    character.GetComponent<NetworkObject>()->SpawnAsPlayerObject(b.clientId());
    h.Advance(0.2);
    EXPECT_EQ(host.net().GetConnectedClient(2)->playerObject.get(), character.GetComponent<NetworkObject>());
    ASSERT_NE(b.net().GetPlayerNetworkObject(2), nullptr);
    EXPECT_TRUE(b.net().GetPlayerNetworkObject(2)->IsLocalPlayer());
    EXPECT_FALSE(a.net().GetPlayerNetworkObject(2)->IsLocalPlayer());

    // Killed without a goodbye, so the host notices only by timeout; hence the limit of 15 seconds
    // on the wait.
    h.Kill(b);
    ASSERT_TRUE(h.RunUntil([&] { return host.net().ConnectedClientsIds().size() == 3; }, 15));
    EXPECT_EQ(host.net().ConnectedClientsIds(), (std::vector<uint64_t>{0, 1, 3}));
    Peer& d = h.ConnectClient();
    // The freed id 2 is not handed out again: the next client gets 4.
    EXPECT_EQ(d.clientId(), 4u);
}

// The values are set after the spawn and before the late client exists, so they can reach it only
// as the state of an object already there. The checks run inside its connected callback, because
// everything must be in place by then.
TEST_F(Session, LateJoinerHasEveryObjectWithValuesAndPoseBeforeItsConnectedNotice) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& early = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server, early.clientId());
    auto* probe = o.GetComponent<NetProbe>();
    probe->score.SetValue(42);
    probe->nickname.SetValue(u"名称");
    probe->team.SetValue(common::Team::Terrorist);
    probe->ownerSecret.SetValue(7);
    o.transform().SetPosition(Vec3(3, 4, 0));
    o.transform().SetRotation(30);
    h.Advance(0.1);

    // Created but not yet started, so the callback is registered before the connection can
    // complete.
    Peer& late = h.CreateClient("late");
    bool checked = false;
    late.net().onClientConnected.Add([&](uint64_t) {
        NetProbe* p = ProbeOf(late, o.NetworkObjectId());
        // A failed ASSERT leaves only this lambda, not the test. The flag set after it, tested
        // below, shows that the callback ran and got past this point.
        ASSERT_NE(p, nullptr);
        checked = true;
        EXPECT_EQ(p->score.Value(), 42);
        // Read by the probe in OnNetworkSpawn, so the value was there even before the spawn hook
        // ran.
        EXPECT_EQ(p->scoreAtSpawn, 42);
        EXPECT_EQ(p->nickname.Value(), u"名称");
        EXPECT_EQ(p->team.Value(), common::Team::Terrorist);
        // Owner-only values stay with the owner.
        EXPECT_EQ(p->ownerSecret.Value(), 0);
        EXPECT_EQ(p->gameObject().transform().position(), Vec3(3, 4, 0));
        EXPECT_FLOAT_EQ(p->gameObject().transform().rotation(), 30);
        EXPECT_EQ(p->OwnerClientId(), early.clientId());
        // Initial values raise no change callback.
        EXPECT_EQ(p->Count("score"), 0);
    });
    // An object of the snapshot may call the server from its spawn hook, before the notice.
    NetworkObject& caller = SpawnProbe(server, 0, "templates/caller.json");
    ASSERT_TRUE(late.Start());
    ASSERT_TRUE(h.RunUntil([&] { return late.connected(); }));
    EXPECT_TRUE(checked);
    h.Advance(0.2);
    // The prefix stops before the sender's id, so calls from both clients count. The server's own
    // copy makes none, as the hook skips servers.
    EXPECT_EQ(caller.GetComponent<NetProbe>()->Count("open hello from spawn from"), 2);  // early and late
    // The counterpart of the 0 seen by the late client: the secret does reach the owner.
    EXPECT_EQ(ProbeOf(early, o.NetworkObjectId())->ownerSecret.Value(), 7);
}

// Measures the spawn messages by the growth of the server's byte counter. Only one client is
// connected during the loop, so each difference is the cost of one spawn sent to it.
TEST_F(Session, ASpawnNamesItsTemplateWholeOncePerConnectionThenByItsEntry) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& early = h.ConnectClient();
    const auto spawnBytes = [&] {
        return server.net().stats().bytesByKind[static_cast<size_t>(wire::Msg::Spawn)];
    };
    // Two templates in turn, so each later spawn must pick the right entry, not just the last one.
    std::vector<NetworkObject*> spawned;
    std::vector<uint64_t> sizes;
    for (const char* templ :
         {"templates/probe.json", "templates/caller.json", "templates/probe.json", "templates/caller.json"}) {
        // The counter is read on both sides of a single spawn with no time step between, so other
        // traffic cannot get into the figure.
        const uint64_t before = spawnBytes();
        spawned.push_back(&SpawnProbe(server, 0, templ));
        sizes.push_back(spawnBytes() - before);
    }
    // Entries 0 and 2 use the same template. The second must be smaller by at least the path's
    // length, 20 characters here and 21 for the caller template below.
    EXPECT_GE(sizes[0] - sizes[2], std::string("templates/probe.json").size());
    EXPECT_GE(sizes[1] - sizes[3], std::string("templates/caller.json").size());

    // Joins when all four objects exist, so it receives them together instead of one by one.
    Peer& late = h.ConnectClient();
    h.Advance(0.2);
    for (Peer* client : {&early, &late})
        for (NetworkObject* o : spawned) {
            NetProbe* p = ProbeOf(*client, o->NetworkObjectId());
            ASSERT_NE(p, nullptr) << client->name();
            // A wrong entry would create an object from the other template; comparing paths
            // catches that even though both templates carry a probe.
            EXPECT_EQ(p->gameObject().templatePath(), o->gameObject().templatePath()) << client->name();
        }
    // The late joiner's own table starts empty: its snapshot names each template whole once.
    EXPECT_EQ(early.log().Count("unknown template index") + late.log().Count("unknown template index"), 0);
}

// Client 1 owns two objects when it leaves. The record template sets dontDestroyWithOwner and the
// probe template does not, so only the record may remain.
TEST_F(Session, ClientsOwnedObjectsGoWithItUnlessTheTemplateKeepsThem) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    NetworkObject& character = SpawnProbe(server, a.clientId());
    NetworkObject& record = SpawnProbe(server, a.clientId(), "templates/record.json");
    // Ids are copied now because the character is gone by the time they are looked up.
    const uint64_t cid = character.NetworkObjectId(), rid = record.NetworkObjectId();
    h.Advance(0.1);
    ASSERT_NE(b.Find(cid), nullptr);

    std::vector<uint64_t> gone;
    bool recordReadable = false;
    server.net().onClientDisconnected.Add([&](uint64_t id) {
        gone.push_back(id);
        // The server must still hold the client's entry while its disconnect callback runs, so
        // that handlers can read it.
        recordReadable = server.net().GetConnectedClient(id) != nullptr;
    });
    a.net().Shutdown();
    ASSERT_TRUE(h.RunUntil([&] { return !gone.empty(); }));
    // The server's callback comes first; b needs a little longer to hear of the despawn.
    h.Advance(0.2);
    EXPECT_EQ(gone, std::vector<uint64_t>{1});
    EXPECT_TRUE(recordReadable);
    EXPECT_EQ(server.Find(cid), nullptr);
    EXPECT_EQ(b.Find(cid), nullptr);
    ASSERT_NE(b.Find(rid), nullptr);
    // The record keeps the id of its departed owner instead of passing to the server.
    EXPECT_EQ(b.Find(rid)->OwnerClientId(), 1u);
}

TEST_F(Session, DisconnectsOnTimeoutAreNoticedOnBothSides) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    int serverSaw = 0, clientSaw = 0;
    // The comparison adds 0 or 1, so only the loss of client 1 is counted and not b's later one.
    server.net().onClientDisconnected.Add([&](uint64_t id) { serverSaw += id == 1; });
    b.net().onClientDisconnected.Add([&](uint64_t) { ++clientSaw; });

    h.Kill(a);  // no goodbye: the server must time out
    // Five seconds of silence must not be enough to drop a client; the wait below allows ten more.
    h.Advance(5);
    EXPECT_EQ(serverSaw, 0);
    ASSERT_TRUE(h.RunUntil([&] { return serverSaw == 1; }, 10));

    // Nobody shuts down here: b has to notice the dead link by itself and stop listening, and the
    // server has to drop b as well.
    h.network().Cut(b.transport());
    ASSERT_TRUE(h.RunUntil([&] { return clientSaw == 1; }, 15));
    EXPECT_FALSE(b.net().IsListening());
    EXPECT_TRUE(server.net().ConnectedClientsList().empty());
}

// Each case spoils the link and then sends one reliable RPC. Either the link recovers and the
// message arrives late, once, or both sides give up on the connection.
TEST_F(Session, OutagesAndHeavyLossDelayReliableTrafficOrTimeThePeersOut) {
    struct Case {
        const char* name;
        double outage;       // seconds of silence on the client's links (0: none)
        bool lossyReliable;  // instead: every packet lost, reliable ones too
        bool survives;
    };
    const Case cases[] = {{"a short outage", 0.5, false, true},
                          {"an outage longer than the timeout", 20, false, false},
                          {"reliable traffic that cannot get through", 0, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh harness for each case, so a connection lost in one cannot affect the next.
        Harness h({.conditions = {.latency = 0.02}});
        Peer& server = h.StartServer();
        Peer& c = h.ConnectClient();
        NetworkObject& o = SpawnProbe(server);
        // The object has to exist on the client before the link goes bad, or there would be no
        // copy to look at below.
        h.Advance(0.2);
        int serverSaw = 0, clientSaw = 0;
        server.net().onClientDisconnected.Add([&](uint64_t id) { serverSaw += id == c.clientId(); });
        c.net().onClientDisconnected.Add([&](uint64_t) { ++clientSaw; });
        if (k.outage > 0) h.network().Outage(c.transport(), k.outage);
        if (k.lossyReliable) {
            // Total loss alone is not the whole setting: reliableCanFail extends it to reliable
            // packets, and it applies in both directions.
            const SimConditions lost{.latency = 0.02, .loss = 1, .reliableCanFail = true};
            h.network().SetConditions(c.transport(), lost, lost);
        }
        {
            World::Scope s(server.world());
            o.GetComponent<NetProbe>()->NoticeClientRpc("through", 1);
        }
        // After a timeout this copy may be gone, so past the long wait it is read only in the case
        // that survives.
        NetProbe* remote = ProbeOf(c, o.NetworkObjectId());
        ASSERT_NE(remote, nullptr);
        // Far longer than the 0.02 s latency but inside the 0.5 s outage, so in all three cases
        // nothing may have arrived yet.
        h.Advance(0.3);
        EXPECT_EQ(remote->Count("notice through"), 0);
        // Long enough for the short outage to end and for the other two cases to time out; the 20
        // s outage is still running then.
        h.Advance(12);
        EXPECT_EQ(serverSaw, k.survives ? 0 : 1);
        EXPECT_EQ(clientSaw, k.survives ? 0 : 1);
        EXPECT_EQ(c.connected(), k.survives);
        if (k.survives) {
            EXPECT_EQ(remote->Count("notice through"), 1);
        } else {
            EXPECT_TRUE(c.log().Contains("the connection to the server timed out")) << Harness::Dump(c);
            EXPECT_TRUE(server.net().ConnectedClientsList().empty());
        }
    }
}

// A change, an RPC and the shutdown are issued in the same frame. The client must see the first
// two in order, then the despawn, and only then the end of the connection.
TEST_F(Session, ShutdownDeliversWhatWasQueuedBeforeTheConnectionCloses) {
    Harness h({.conditions = {.latency = 0.05}});
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server);
    h.Advance(0.2);
    std::vector<std::string> order;
    NetProbe* remote = ProbeOf(c, o.NetworkObjectId());
    ASSERT_NE(remote, nullptr);
    c.net().onClientDisconnected.Add([&](uint64_t) {
        order.push_back("disconnected");
        // The events are copied during the callback, while the client's probe can still be read.
        // Finding "despawn" among them shows that the object was despawned before the notice.
        order.insert(order.end(), remote->events.begin(), remote->events.end());
    });

    World::Scope scope(server.world());
    auto* probe = o.GetComponent<NetProbe>();
    probe->score.SetValue(5);
    probe->NoticeClientRpc("bye", 1);
    server.net().Shutdown();
    // The server stops listening at once, although the client has still to receive what was
    // queued.
    EXPECT_FALSE(server.net().IsListening());
    ASSERT_TRUE(h.RunUntil([&] { return !order.empty(); }));
    EXPECT_EQ(order,
              (std::vector<std::string>{"disconnected", "spawn", "score 0->5", "notice bye 1", "despawn"}));
}

// Scene objects are not spawned by a call in the test: each peer loads the scene, and the ids must
// agree because RPCs find their object by id.
TEST_F(Session, SceneObjectsSpawnWithTheSceneOnEveryPeerWithMatchingIds) {
    Harness h({.scene = "scenes/net.json"});
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    auto ids = [](Peer& p) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (NetworkObject* o : p.net().SpawnedObjects())
            out.emplace_back(o->gameObject().name, o->NetworkObjectId());
        return out;
    };
    using V = std::vector<std::pair<std::string, uint64_t>>;
    // The scene's first object, Plain, has no NetworkObject and so takes no id; numbering starts
    // with HelperA.
    EXPECT_EQ(ids(server), (V{{"HelperA", 1}, {"HelperB", 2}}));
    EXPECT_EQ(ids(c), ids(server));
    for (NetworkObject* o : c.net().SpawnedObjects()) {
        EXPECT_TRUE(o->IsSceneObject());
        // Once only: loading the scene and joining the session must not each run the spawn hook.
        EXPECT_EQ(o->GetComponent<NetProbe>()->spawns, 1);
    }
    // A scene object talks like any other.
    World::Scope scope(server.world());
    // Id 2 is HelperB. The two helpers carry the same components, so the checks below show that
    // the id alone picks the receiver.
    server.net().GetSpawnedObject(2)->GetComponent<NetProbe>()->PingClientRpc();
    h.Advance(0.1);
    EXPECT_EQ(c.Find<NetProbe>(2)->Count("ping"), 1);
    EXPECT_EQ(c.Find<NetProbe>(1)->Count("ping"), 0);
}

TEST_F(Session, DestroyingASpawnedObjectOnTheServerDespawnsItEverywhere) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server);
    const uint64_t id = o.NetworkObjectId();
    h.Advance(0.1);
    // A Ref tests false once its target is destroyed, which the check below relies on; a plain
    // pointer would be left dangling.
    Ref<NetProbe> remote = ProbeOf(c, id);
    ASSERT_TRUE(remote);
    // Destroys the game object directly, without calling Despawn first; the network side has to
    // follow by itself.
    server->Destroy(&o.gameObject());
    h.Advance(0.1);
    EXPECT_EQ(server.Find(id), nullptr);
    EXPECT_FALSE(remote);
    // Covers the whole client world, so the probe on the Arm child must be gone too.
    EXPECT_TRUE(c.All<NetProbe>().empty());

    // Despawn without destroying keeps the server's instance.
    NetworkObject& kept = SpawnProbe(server);
    h.Advance(0.1);
    // Passing false ends the networked life only: the server's instance stays alive and gets its
    // despawn hook once, while the clients still lose their copies.
    kept.Despawn(false);
    h.Advance(0.1);
    EXPECT_FALSE(kept.IsSpawned());
    EXPECT_TRUE(kept.IsAlive());
    EXPECT_EQ(kept.GetComponent<NetProbe>()->despawns, 1);
    EXPECT_TRUE(c.All<NetProbe>().empty());
}
